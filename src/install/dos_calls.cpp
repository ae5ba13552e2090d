/*
 * Forwards the installer's directory and file calls to the DOS part of the running machine, adding
 * drive handling where a path carries a letter.
 */
#include "install/dos_calls.h"

#include <stdexcept>

#include "pc/dos/dos.h"
#include "pc/machine.h"

namespace install {

namespace {
// "c:\A" gives 2; -1 means the path has no drive prefix, -2 that the character before the colon is
// no letter.
int DriveLetterIndex(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return -1;
  const char c = path[0];
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -2;
}
}  // namespace

pc::Dos& DosPart() {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (!dos) throw std::logic_error("the virtual PC was built without DOS");
  return *dos;
}

int ChangeDir(const std::string& path) {
  pc::Dos& dos = DosPart();
  const int d = DriveLetterIndex(path);
  if (d == -2 || (d >= 0 && !dos.DriveValid(d))) return 15;
  const int err = dos.ChDir(path);
  // Selected only after ChDir succeeded, so a refused directory does not switch drives here.
  if (err == 0 && d >= 0) dos.SelectDrive(d);
  return err;
}

int MakeDir(const std::string& path) {
  return DosPart().MkDir(path);
}

int DeleteFile(const std::string& path) {
  return DosPart().Delete(path);
}

std::string CurrentPath() {
  pc::Dos& dos = DosPart();
  std::string dir;
  dos.GetCurrentDir(0, dir);
  return std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\" + dir;
}

}  // namespace install
