// DOS file names: the 8.3 rules, wildcard masks, and the names host files get in DOS.
//
// A host name that fits 8.3 (after upper-casing) is shown as itself in upper case. Any other
// host name, one whose upper-case form another host file already took, or one that names a
// device (con, aux.txt: DOS could never open it), gets an alias NAME~N.EXT. Names are bytes:
// characters from 80h up pass through unchanged.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pc::dos {

// Characters DOS allows in a name part or extension (lower-case letters count: they fold).
bool IsNameChar(unsigned char c);

// Letters a..z to capitals; other bytes unchanged.
std::string UpperName(std::string s);

// The devices DOS knows in every directory: the name of one, in any case, with or without
// ":" or an extension, stands for the device and never for a file.
constexpr int kNoDevice = -1;
constexpr int kDeviceLpt1 = 0;  // PRN too; LPT2 and LPT3 follow
constexpr int kDeviceNul = 3;
constexpr int kDeviceCon = 4;
constexpr int kDeviceCom1 = 5;  // AUX too; COM2 .. COM4 follow
// The device a name (without a directory) stands for, or kNoDevice.
int DeviceOfName(const std::string& name);

// True when the host name is a valid 8.3 name as it stands (one dot at most, not leading).
bool FitsEightDotThree(const std::string& host_name);

// A name as a program wrote it, made a DOS name: trailing blanks removed, the name part cut to
// 8 characters and the extension to 3, as DOS does. The case is kept. Returns false for names
// DOS cannot hold (empty, two dots, blanks or other characters that names cannot contain).
// Wildcards count as invalid unless `wildcards` is set.
bool ToDosName(const std::string& written, std::string& out, bool wildcards = false);

// The alias NAME~N.EXT for a host name: up to 8 - len("~N") name characters from the host
// name (leading dots, blanks, inner dots and invalid characters dropped or replaced), the
// first three valid characters of the last extension.
std::string MakeAlias(const std::string& host_name, int n);

// A DOS name or a mask in the 11-character form of a directory entry: name padded to 8, the
// extension to 3; "*" fills the rest of its part with "?". "." and ".." keep their dots.
std::string FcbForm(const std::string& name);

// DOS matching: "?" matches any character (also the padding), anything else must be equal.
// Both arguments are FcbForm results, the name in upper case.
bool MatchFcb(const std::string& mask11, const std::string& name11);

// The DOS names of one host directory. Names once given stay with their host file while it
// exists, so aliases are stable for the whole run.
struct DirNames {
  std::map<std::string, std::string> dos_of_host;
  std::map<std::string, std::string> host_of_dos;
};

// Brings the names up to date with the directory's current host names: forgets vanished
// entries and names the new ones (in sorted order, so the same directory names alike).
void RefreshNames(DirNames& names, std::vector<std::string> host_names);

}  // namespace pc::dos
