/*
 * Carries out DOS directory services on host directories. A call finds the drive, then works
 * inside Critical::Run, where the path is resolved and checked by DOS's rules before the host is
 * asked to change anything. Host failures come back through HostResult, so critical ones reach
 * interrupt 24h and the others become DOS error codes. A search reads the whole directory in
 * FindFirst, and FindNext only steps through that list.
 */
#include "pc/dos/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc/dos/handles.h"

namespace pc::dos {

// Run is told this is a write, so a write-protected drive fails before body looks at the path. A
// retry runs body from its start, and an ignored error returns 0 although nothing was changed.
int Directories::OnDrive(const std::string& path, const std::function<int(int drive)>& body) {
  m_.CheckPoint(m_.costs().service_call);
  const int d = ns_.DriveOf(path);
  if (d < 0) return 3;
  bool ignored = false;
  return critical_.Run(d, true, kAreaDirectory, ignored, [&]() -> int { return body(d); });
}

// Devices are no directory entries: they cannot be deleted, renamed or made a directory, and
// no file or directory takes a device's name.
int Directories::Delete(const std::string& path) {
  if (DeviceOf(path) != kNoDevice) return 5;
  return OnDrive(path, [&](int d) -> int {
    Resolved r;
    if (int e = ns_.Resolve(path, r)) return e;
    // With no last name the path ends at a directory, which gives 3; a name without a host entry
    // gives 2.
    if (r.host_name.empty()) return r.last.empty() ? 3 : 2;
    const std::string host = r.HostPath();
    struct stat st;
    // A file without the owner's write bit counts as read-only. The test is needed because unlink
    // looks at the directory's permissions, not the file's. If stat itself fails, unlink is still
    // tried and its errno decides the result.
    if (stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return 5;
    return ::unlink(host.c_str()) == 0 ? 0 : HostResult(errno, true);
  });
}

int Directories::Rename(const std::string& from, const std::string& to) {
  m_.CheckPoint(m_.costs().service_call);
  if (DeviceOf(from) != kNoDevice || DeviceOf(to) != kNoDevice) return 5;
  const int d = ns_.DriveOf(from);
  if (d < 0) return 3;
  // Both paths must be on one drive, even when two drives lie on the same host file system; the
  // drive is then tested once for both.
  if (ns_.DriveOf(to) != d) return 17;
  bool ignored = false;
  return critical_.Run(d, true, kAreaDirectory, ignored, [&]() -> int {
    Resolved a, b;
    if (int e = ns_.Resolve(from, a)) return e;
    if (a.host_name.empty()) return 2;
    if (int e = ns_.Resolve(to, b)) return e;
    if (b.last.empty() || !b.last_valid || b.last.find_first_of("*?") != std::string::npos)
      return 3;
    // The host's rename would silently replace an existing file, so a taken name must be refused
    // before the call.
    if (!b.host_name.empty()) return 5;
    struct stat st;
    // lstat also finds a link whose target is gone, which stat would report as absent.
    if (lstat(b.HostPath().c_str(), &st) == 0) return 5;  // a host entry DOS does not show
    return ::rename(a.HostPath().c_str(), b.HostPath().c_str()) == 0 ? 0 : HostResult(errno, true);
  });
}

int Directories::MkDir(const std::string& path) {
  if (DeviceOf(path) != kNoDevice) return 5;
  return OnDrive(path, [&](int d) -> int {
    Resolved r;
    if (int e = ns_.Resolve(path, r)) return e;
    // A path without a last name is a directory that exists already, so it gets the same 5 as a
    // name in use.
    if (r.last.empty() || !r.host_name.empty()) return 5;
    if (!r.last_valid || r.last.find_first_of("*?") != std::string::npos) return 3;
    struct stat st;
    if (lstat(r.HostPath().c_str(), &st) == 0) return 5;
    return ::mkdir(r.HostPath().c_str(), 0777) == 0 ? 0 : HostResult(errno, true);
  });
}

int Directories::RmDir(const std::string& path) {
  return OnDrive(path, [&](int d) -> int {
    Resolved r;
    if (int e = ns_.Resolve(path, r)) return e;
    // Without a last name the resolved directory itself is meant: 16 if it is the drive's current
    // directory, else 5.
    if (r.last.empty()) return r.dir == ns_.drives[d].cwd ? 16 : 5;
    if (r.host_name.empty()) return 3;
    std::vector<std::string> dir = r.dir;
    dir.push_back(r.host_name);
    struct stat st;
    if (stat(r.HostPath().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
    // The current directory is only a list of names kept for the drive, so the host would not stop
    // its removal; this test has to come before rmdir.
    if (dir == ns_.drives[d].cwd) return 16;
    if (::rmdir(r.HostPath().c_str()) == 0) return 0;
    return errno == ENOTEMPTY || errno == EEXIST ? 5 : HostResult(errno, true);
  });
}

int Directories::ChDir(const std::string& path) {
  m_.CheckPoint(m_.costs().service_call);
  const int d = ns_.DriveOf(path);
  if (d < 0) return 3;
  bool ignored = false;
  // Passed as a read, so a write-protected drive can still change its directory.
  return critical_.Run(d, false, kAreaDirectory, ignored, [&]() -> int {
    Resolved r;
    if (int e = ns_.Resolve(path, r)) return e;
    std::vector<std::string> dir = r.dir;
    if (!r.last.empty()) {
      if (r.host_name.empty()) return 3;
      struct stat st;
      if (stat(r.HostPath().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
      dir.push_back(r.host_name);
    }
    // Stored only after all checks, so a failed or ignored call keeps the old directory. The list
    // holds host names, which lets Exec join it to the drive's root.
    ns_.drives[d].cwd = dir;
    return 0;
  });
}

int Directories::GetCurrentDir(int drive, std::string& dir) {
  m_.CheckPoint(m_.costs().service_call);
  // Drive 0 is the current one and 1 is A:, while the drives are indexed from 0 for A:. The
  // drive's faults are not tested, so a drive that is not ready still answers.
  const int d = drive == 0 ? ns_.current : drive - 1;
  if (!ns_.Valid(d)) return 15;
  dir = ns_.CurrentDir(d);
  return 0;
}

// Fills rec.pending with all matches, then hands out the first. Files made or deleted later do not
// change a running search.
int Directories::FindFirst(const std::string& mask, uint8_t attr, SearchRec& rec) {
  m_.CheckPoint(m_.costs().service_call);
  rec = SearchRec{};
  const int d = ns_.DriveOf(mask);
  if (d < 0) return 3;
  bool ignored = false;
  const int err = critical_.Run(d, false, kAreaDirectory, ignored, [&]() -> int {
    Resolved r;
    if (int e = ns_.Resolve(mask, r, true)) return e;
    if (r.last.empty() || !r.last_valid) return 3;
    if (attr == kVolumeLabel) return 18;  // there are no volume labels
    rec.pending.clear();
    Collect(r, FcbForm(UpperName(r.last)), attr, rec);
    return rec.pending.empty() ? 18 : 0;
  });
  // An ignored error also returns 0 but leaves the list empty, so it must end here, before the
  // first entry is taken.
  if (ignored) return 18;
  // Copies just the entry part of rec; the list and the position stay for FindNext.
  if (err == 0) static_cast<FoundEntry&>(rec) = rec.pending[rec.next++];
  return err;
}

int Directories::FindNext(SearchRec& rec) {
  m_.CheckPoint(m_.costs().service_call);
  // At the end rec keeps its last entry, and further calls return 18 again.
  if (rec.next >= rec.pending.size()) return 18;
  static_cast<FoundEntry&>(rec) = rec.pending[rec.next++];
  return 0;
}

void Directories::Collect(const Resolved& r, const std::string& mask11, uint8_t attr,
                          SearchRec& rec) {
  auto add = [&](const std::string& name, const std::string& host, const std::string& host_name) {
    struct stat st;
    // Entries that cannot be examined, such as a link without a target, are left out and do not
    // fail the search.
    if (stat(host.c_str(), &st) != 0) return;
    FoundEntry e;
    e.name = name;
    // An empty host_name marks "." and "..", which are plain directories whatever attributes the
    // real name would give.
    e.attr = host_name.empty() ? kDirectory : AttributesOf(host_name, st);
    if (!MatchFcb(mask11, FcbForm(name)) || !AttributesMatch(e.attr, attr)) return;
    // DOS sizes have 32 bits, so a file of 5 GiB is listed with 4294967295 bytes.
    e.size =
        S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    PackDosTime(st.st_mtime, e.time, e.date);
    rec.pending.push_back(e);
  };
  if (!r.dir.empty()) {  // "." and ".." exist in subdirectories only
    add(".", r.dir_host, "");
    // The parent is the path less its last name; for a directory just below the root the list is
    // empty and gives the root itself.
    const std::vector<std::string> up(r.dir.begin(), r.dir.end() - 1);
    add("..", JoinHost(ns_.drives[r.drive].root, up), "");
  }
  for (const auto& [dos_name, host] : ns_.Names(r.drive, r.dir_host, true).host_of_dos)
    add(dos_name, JoinHost(r.dir_host, {host}), host);
}

}  // namespace pc::dos
