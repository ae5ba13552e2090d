// The DOS services the installer uses, in the form its steps need them: paths with a drive
// letter change the current drive too, and the current directory comes back as a full path.
#pragma once

#include <string>

namespace pc {
class Dos;
}

namespace install {

// The DOS of the machine the program runs on.
pc::Dos& DosPart();

// Changes the current directory; a path with a drive letter also makes that drive current.
// Returns 0 or DOS's error code.
int ChangeDir(const std::string& path);
int MakeDir(const std::string& path);
int DeleteFile(const std::string& path);
// The current drive and directory as a full path ("C:\PROG", "A:\" at a root).
std::string CurrentPath();

}  // namespace install
