// Drive letters mapped to host directories, and DOS paths resolved on them.
//
// Resolution walks a path one DOS name at a time through the name tables of the host
// directories (pc/dos/names.h), so it only ever reaches entries DOS can see: ".." at a
// drive's root stays there, and symbolic links that lead out of the drive's host directory
// are not shown at all. The host directory of a drive is kept in canonical form.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/dos/names.h"

namespace pc::dos {

constexpr int kDrives = 26;

struct Drive {
  bool mapped = false;
  std::string root;  // canonical host directory ("/" for the host's root)
  bool removable = false;
  bool write_protected = false;
  bool not_ready = false;
  int64_t room = -1;             // bytes the disk still takes before it is full; -1: no limit
  std::vector<std::string> cwd;  // current directory: host names below the root
};

// A DOS path taken apart. `dir` is the directory the last component lives in.
struct Resolved {
  int drive = 0;                 // 0 = A
  std::vector<std::string> dir;  // host names below the root
  std::string dir_host;          // host path of dir
  std::string last;              // last component in DOS form, case as written; empty: none
  bool last_valid = true;        // false: the last component is no valid DOS name
  std::string host_name;         // the existing entry that `last` names, empty when none
  std::string HostPath() const;  // dir_host + the entry (existing one, else `last` as written)
};

// Host path of a drive root plus names below it.
std::string JoinHost(const std::string& root, const std::vector<std::string>& parts);

// True when host_path (resolved through links) is root or lies below it.
bool InsideRoot(const std::string& root, const std::string& host_path);

struct Namespace {
  std::array<Drive, kDrives> drives;
  int current = 2;
  std::map<std::string, DirNames> names;  // by host directory path

  bool Valid(int drive) const { return drive >= 0 && drive < kDrives && drives[drive].mapped; }
  // The names of a host directory's visible entries, read from the host when `refresh` is set
  // or the directory was never read.
  const DirNames& Names(int drive, const std::string& dir_host, bool refresh);
  // Host name of the entry whose DOS name (upper case) is `dos`, or empty.
  std::string Lookup(int drive, const std::string& dir_host, const std::string& dos);
  // DOS name of a host entry of a directory (empty when DOS cannot see it).
  std::string DosNameOf(int drive, const std::string& dir_host, const std::string& host);
  // Resolves a DOS path. Returns 0, 3 (a directory of the path does not exist, or the drive
  // is invalid). `wildcards`: the last component may hold * and ?.
  int Resolve(const std::string& path, Resolved& out, bool wildcards = false);
  // The drive a path names (its letter, else the current drive), or -1 when it is invalid.
  int DriveOf(const std::string& path) const;
  // The current directory of a drive as DOS shows it: names joined by "\", no leading "\".
  std::string CurrentDir(int drive);
  // Makes a host directory the current directory of the drive that holds it. False when no
  // drive holds it.
  bool SetCurrentFromHost(const std::string& host_dir);
  // The DOS path (with drive letter) of a host path, or empty when no drive holds it.
  std::string DosPathOf(const std::string& host_path);
};

}  // namespace pc::dos
