/*
 * Translates DOS paths to host paths and back for the mapped drives. Resolve walks a path part by
 * part, and Lookup finds the host name for each DOS name in a table per host directory; DosNameOf
 * reads the same tables the other way for CurrentDir and DosPathOf. A table is filled on first use
 * and read again only when a search fails, so names stay stable. Each drive's cwd holds host
 * names, not DOS names. Links are judged by their canonical path, which must lie below the drive's
 * root.
 */
#include "pc/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace pc::dos {

namespace {

bool Canonical(const std::string& path, std::string& out) {
  // realpath allocates the result, which must be freed, and fails for a path that does not exist;
  // InsideRoot is therefore false for a missing file.
  char* p = realpath(path.c_str(), nullptr);
  if (!p) return false;
  out = p;
  std::free(p);
  return true;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host names of a directory that DOS may see: regular files and directories, and links
// to them that stay inside the drive. Devices, pipes and sockets are left out (opening one
// could block or do something no DOS file does).
std::vector<std::string> VisibleEntries(const std::string& root, const std::string& dir_host) {
  std::vector<std::string> out;
  struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, DirCloser> d(opendir(dir_host.c_str()));
  // A directory that cannot be opened looks empty.
  if (!d) return out;
  while (const dirent* e = readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The type from readdir saves a stat for plain entries. Links, and entries of file systems
    // that report no type, take the longer way below.
    if (e->d_type == DT_REG || e->d_type == DT_DIR) {
      out.push_back(name);
      continue;
    }
    const std::string full = JoinHost(dir_host, {name});
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // After this stat, st describes the link's target, which the test below then judges.
      if (!InsideRoot(root, full) || stat(full.c_str(), &st) != 0) continue;
    }
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) out.push_back(name);
  }
  return out;
}

// Empty parts are kept: "\A\" gives "", "A" and "". There is always at least one part, so Resolve
// may call back() on the result.
std::vector<std::string> SplitPath(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::string JoinHost(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const auto& p : parts) {
    // A root of "/" already ends in the separator.
    if (out.empty() || out.back() != '/') out += '/';
    out += p;
  }
  return out;
}

bool InsideRoot(const std::string& root, const std::string& host_path) {
  std::string real;
  if (!Canonical(host_path, real)) return false;
  if (root == "/" || real == root) return true;
  // The separator must follow the root, or "/data/dos2" would count as inside "/data/dos". The
  // comparison needs a canonical root without a slash at its end.
  return real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
         real[root.size()] == '/';
}

// An existing entry comes first. An empty last means the directory itself. Otherwise it is the
// path a new file would get, with its name as the program wrote it.
std::string Resolved::HostPath() const {
  if (!host_name.empty()) return JoinHost(dir_host, {host_name});
  if (last.empty()) return dir_host;
  return JoinHost(dir_host, {last});
}

const DirNames& Namespace::Names(int drive, const std::string& dir_host, bool refresh) {
  auto it = names.find(dir_host);
  if (it == names.end()) {
    it = names.emplace(dir_host, DirNames{}).first;
    // A new table is empty, so it is filled even when the caller asked for no refresh.
    refresh = true;
  }
  if (refresh) RefreshNames(it->second, VisibleEntries(drives[drive].root, dir_host));
  return it->second;
}

std::string Namespace::Lookup(int drive, const std::string& dir_host, const std::string& dos) {
  // The first pass trusts the table, and the second reads the directory again, which finds files
  // the host added since. The lstat catches an entry whose file has gone in the meantime.
  for (int pass = 0; pass < 2; ++pass) {
    const DirNames& n = Names(drive, dir_host, pass == 1);
    auto it = n.host_of_dos.find(dos);
    if (it == n.host_of_dos.end()) continue;
    struct stat st;
    if (lstat(JoinHost(dir_host, {it->second}).c_str(), &st) == 0) return it->second;
  }
  return {};
}

std::string Namespace::DosNameOf(int drive, const std::string& dir_host, const std::string& host) {
  for (int pass = 0; pass < 2; ++pass) {
    const DirNames& n = Names(drive, dir_host, pass == 1);
    auto it = n.dos_of_host.find(host);
    if (it != n.dos_of_host.end()) return it->second;
  }
  return {};
}

int Namespace::DriveOf(const std::string& path) const {
  int d = current;
  if (path.size() >= 2 && path[1] == ':') {
    const char c = path[0];
    if (c >= 'a' && c <= 'z')
      d = c - 'a';
    else if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else
      return -1;
  }
  return Valid(d) ? d : -1;
}

// A missing drive or directory gives 3. A missing last part does not: the result is 0 with
// host_name empty, and the caller decides whether that is an error.
int Namespace::Resolve(const std::string& path, Resolved& out, bool wildcards) {
  out = Resolved{};
  std::string s = Trimmed(path);
  const int d = DriveOf(s);
  if (d < 0) return 3;
  if (s.size() >= 2 && s[1] == ':') s = s.substr(2);
  out.drive = d;
  const Drive& drv = drives[d];
  std::vector<std::string> parts = SplitPath(s);
  std::vector<std::string> dir;
  if (!s.empty() && (s[0] == '\\' || s[0] == '/')) {
    // In "\A\B" the empty part before the first separator stands for the root and is dropped. "\"
    // alone splits into two empty parts, so one is left for back().
    parts.erase(parts.begin());
  } else {
    dir = drv.cwd;
  }
  std::string last = parts.back();
  parts.pop_back();
  last = Trimmed(last);
  // A dot name at the end means a directory, so it joins the parts walked below and last stays
  // empty.
  if (last == "." || last == "..") {
    parts.push_back(last);
    last.clear();
  }
  for (const std::string& raw : parts) {
    const std::string part = Trimmed(raw);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." at the root stays there. It removes a name from the list rather than asking the host,
      // so it leaves a linked directory the way it was entered.
      if (!dir.empty()) dir.pop_back();
      continue;
    }
    std::string dos;
    if (!ToDosName(part, dos)) return 3;
    const std::string host = Lookup(d, JoinHost(drv.root, dir), UpperName(dos));
    if (host.empty()) return 3;
    dir.push_back(host);
    if (!IsDirectory(JoinHost(drv.root, dir))) return 3;
  }
  out.dir = dir;
  out.dir_host = JoinHost(drv.root, dir);
  // One test of the finished path covers every link on the way, and also a current directory that
  // has vanished.
  if (!IsDirectory(out.dir_host) || !InsideRoot(drv.root, out.dir_host)) return 3;
  if (!last.empty()) {
    std::string dos;
    // An invalid last name is kept as written and is no error yet; OpenOrCreate picks its code
    // from last_valid.
    out.last_valid = ToDosName(last, dos, wildcards);
    out.last = out.last_valid ? dos : last;
    const bool pattern = dos.find_first_of("*?") != std::string::npos;
    if (out.last_valid && !pattern) out.host_name = Lookup(d, out.dir_host, UpperName(dos));
  }
  return 0;
}

std::string Namespace::CurrentDir(int drive) {
  const Drive& drv = drives[drive];
  std::string out;
  std::vector<std::string> dir;
  for (const auto& host : drv.cwd) {
    std::string dos = DosNameOf(drive, JoinHost(drv.root, dir), host);
    // A directory that no longer has a DOS name, such as one deleted on the host, still shows
    // something. The result has no drive or leading backslash and is empty at the root.
    if (dos.empty()) dos = UpperName(host);
    if (!out.empty()) out += '\\';
    out += dos;
    dir.push_back(host);
  }
  return out;
}

namespace {

// The drive whose root holds the canonical path `real` (the deepest such root), and the host
// names below that root.
int DriveHolding(const std::array<Drive, kDrives>& drives, const std::string& real,
                 std::vector<std::string>& below) {
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < kDrives; ++d) {
    const Drive& drv = drives[d];
    if (!drv.mapped) continue;
    const std::string& r = drv.root;
    const bool holds =
        r == "/" || real == r ||
        (real.size() > r.size() && real.compare(0, r.size(), r) == 0 && real[r.size()] == '/');
    // With roots "/" and "/home/games", the path "/home/games/a" belongs to the second, with "a"
    // below it. Of two equal roots the lower drive letter wins.
    if (holds && (best < 0 || r.size() > best_len)) {
      best = d;
      best_len = r.size();
    }
  }
  below.clear();
  if (best < 0) return -1;
  for (const auto& p : SplitPath(real.substr(drives[best].root == "/" ? 0 : best_len)))
    if (!p.empty()) below.push_back(p);
  return best;
}

}  // namespace

bool Namespace::SetCurrentFromHost(const std::string& host_dir) {
  std::string real;
  if (!Canonical(host_dir, real) || !IsDirectory(real)) return false;
  std::vector<std::string> below;
  const int d = DriveHolding(drives, real, below);
  if (d < 0) return false;
  // Drive and directory change only after all the checks, so a failed call leaves both as they
  // were.
  drives[d].cwd = below;
  current = d;
  return true;
}

std::string Namespace::DosPathOf(const std::string& host_path) {
  std::string real;
  if (!Canonical(host_path, real)) return {};
  std::vector<std::string> below;
  const int d = DriveHolding(drives, real, below);
  if (d < 0) return {};
  std::string out = std::string(1, static_cast<char>('A' + d)) + ":";
  std::vector<std::string> dir;
  for (const auto& host : below) {
    const std::string dos = DosNameOf(d, JoinHost(drives[d].root, dir), host);
    // One part that DOS cannot see makes the whole path unreachable, so no partial path is
    // returned.
    if (dos.empty()) return {};
    out += "\\" + dos;
    dir.push_back(host);
  }
  // The root needs its backslash: "C:" alone would mean the current directory of that drive.
  return below.empty() ? out + "\\" : out;
}

}  // namespace pc::dos
