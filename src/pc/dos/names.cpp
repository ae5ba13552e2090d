#include "pc/dos/names.h"

#include <algorithm>
#include <set>

namespace pc::dos {

// Blank and dot are not in the set: the dot only separates, and callers trim trailing blanks
// first. The parameter is unsigned because a plain char from 80h up may be negative and would fail
// the first test.
bool IsNameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr char kSpecial[] = "!#$%&'()-@^_`{}~";
  for (const char* p = kSpecial; *p; ++p)
    if (c == static_cast<unsigned char>(*p)) return true;
  return false;
}

std::string UpperName(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace {

bool ValidPart(const std::string& part, bool wildcards) {
  for (unsigned char c : part)
    if (!IsNameChar(c) && !(wildcards && (c == '*' || c == '?'))) return false;
  return true;
}

// Splits "NAME.EXT" at its only dot; false when there are two or more.
bool SplitName(const std::string& s, std::string& name, std::string& ext) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos) {
    name = s;
    ext.clear();
    return true;
  }
  // "A.B.C" is refused. A leading dot passes with an empty name part, which both callers turn down
  // themselves.
  if (s.find('.', dot + 1) != std::string::npos) return false;
  name = s.substr(0, dot);
  ext = s.substr(dot + 1);
  return true;
}

// Characters of a host name part as an alias can use them.
std::string AliasChars(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Blanks and dots vanish, while other invalid characters leave a "_": "my file+1" becomes
    // "MYFILE_1".
    if (c == ' ' || c == '.') continue;
    out += IsNameChar(c) ? static_cast<char>(c) : '_';
  }
  return UpperName(out);
}

std::string FcbPart(const std::string& part, size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

int DeviceOfName(const std::string& name_in) {
  // The extension goes first, then blanks and colons at the end, so "aux.txt" and "LPT1:" are both
  // found.
  std::string name = name_in.substr(0, name_in.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  name = UpperName(name);
  if (name == "PRN" || name == "LPT1") return kDeviceLpt1;
  if (name == "LPT2") return kDeviceLpt1 + 1;
  if (name == "LPT3") return kDeviceLpt1 + 2;
  if (name == "NUL") return kDeviceNul;
  if (name == "CON") return kDeviceCon;
  if (name == "AUX" || name == "COM1") return kDeviceCom1;
  // COM1 is handled above; "COM3" gives 5 + 2 = 7.
  if (name.size() == 4 && name.compare(0, 3, "COM") == 0 && name[3] >= '2' && name[3] <= '4')
    return kDeviceCom1 + (name[3] - '1');
  return kNoDevice;
}

bool FitsEightDotThree(const std::string& host_name) {
  std::string name, ext;
  if (!SplitName(host_name, name, ext)) return false;
  if (name.empty() || name.size() > 8 || ext.size() > 3) return false;
  if (host_name.back() == '.') return false;  // "NAME." is not how the host file is called
  return ValidPart(name, false) && ValidPart(ext, false);
}

bool ToDosName(const std::string& written, std::string& out, bool wildcards) {
  std::string s = written;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // These two must pass before SplitName, which would refuse ".." for its two dots.
  if (s == "." || s == "..") {
    out = s;
    return true;
  }
  std::string name, ext;
  if (!SplitName(s, name, ext)) return false;
  if (name.empty() || !ValidPart(name, wildcards) || !ValidPart(ext, wildcards)) return false;
  // The characters were checked before the cut, so a bad one beyond the eighth still makes the
  // name invalid. "LONGFILENAME.TEXT" becomes "LONGFILE.TEX".
  if (name.size() > 8) name.resize(8);
  if (ext.size() > 3) ext.resize(3);
  out = ext.empty() ? name : name + "." + ext;
  return true;
}

// "My long file.html" with n = 1 gives the base "MYLONGFILE", cut to 6 characters for "~1", and so
// "MYLONG~1.HTM".
std::string MakeAlias(const std::string& host_name, int n) {
  size_t start = host_name.find_first_not_of('.');
  const std::string s = start == std::string::npos ? std::string() : host_name.substr(start);
  const size_t dot = s.rfind('.');
  std::string base = AliasChars(dot == std::string::npos ? s : s.substr(0, dot));
  std::string ext = dot == std::string::npos ? std::string() : AliasChars(s.substr(dot + 1));
  if (base.empty()) base = '_';
  const std::string tail = '~' + std::to_string(n);
  // A longer number takes more of the base: "~10" leaves 5 characters. The limit of 7 keeps at
  // least one and stops the unsigned subtraction from wrapping; the outer min keeps resize from
  // padding a short base with zero bytes.
  base.resize(std::min(base.size(), 8 - std::min<size_t>(tail.size(), 7)));
  if (ext.size() > 3) ext.resize(3);
  return ext.empty() ? base + tail : base + tail + "." + ext;
}

std::string FcbForm(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  const size_t dot = name.find('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  return FcbPart(base, 8) + FcbPart(ext, 3);
}

bool MatchFcb(const std::string& mask11, const std::string& name11) {
  // The loop indexes both strings up to 10, so other lengths are turned down first.
  if (mask11.size() != 11 || name11.size() != 11) return false;
  for (size_t i = 0; i < 11; ++i)
    if (mask11[i] != '?' && mask11[i] != name11[i]) return false;
  return true;
}

void RefreshNames(DirNames& names, std::vector<std::string> host_names) {
  std::sort(host_names.begin(), host_names.end());
  const std::set<std::string> present(host_names.begin(), host_names.end());
  for (auto it = names.dos_of_host.begin(); it != names.dos_of_host.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    // The reverse entry is erased first, while it->second can still be read.
    names.host_of_dos.erase(it->second);
    it = names.dos_of_host.erase(it);
  }
  auto give = [&names](const std::string& host, const std::string& dos) {
    names.dos_of_host[host] = dos;
    names.host_of_dos[dos] = host;
  };
  // Names that fit first, so that an alias never takes the plain name of a later file.
  std::vector<const std::string*> rest;
  for (const auto& h : host_names) {
    if (names.dos_of_host.count(h)) continue;
    const std::string up = UpperName(h);
    // Byte order puts capitals first: of "README" and "readme" in a new table, the first keeps the
    // plain name and the second becomes "README~1".
    if (FitsEightDotThree(h) && !names.host_of_dos.count(up) && DeviceOfName(h) == kNoDevice) {
      give(h, up);
    } else {
      // The pointers stay valid because host_names is not changed after the sort.
      rest.push_back(&h);
    }
  }
  for (const std::string* h : rest) {
    // Each alias given is entered at once, so two long names with the same start get ~1 and ~2.
    for (int n = 1;; ++n) {
      const std::string alias = MakeAlias(*h, n);
      if (!names.host_of_dos.count(alias)) {
        give(*h, alias);
        break;
      }
    }
  }
}

}  // namespace pc::dos
