// The installer's disk routines: the drive test, creating a directory path, copying files with
// a progress bar, and the error screen that ends the installer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace install {

constexpr size_t kCopyBufferSize = 40960;

struct CopyState {
  std::array<uint8_t, kCopyBufferSize> CopyBuffer{};  // transfer buffer of CopyFiles
  std::vector<int> CellsShown;  // the progress bar after each read of the file copied last
};
CopyState& Copy();
void ResetCopyState();

// True when the letter names a drive that can be used without DOS asking for a diskette
// change: on a single-floppy machine the letter the drive does not stand for now is refused,
// and so is any drive DOS reports as invalid.
bool DriveAvailable(char letter);

// Creates every missing directory of a path that starts with a drive root and ends in a
// backslash (C:\A\B\ enters or creates A, then B). The current drive and directory are the
// same afterwards. A directory that can be neither entered nor created ends the program
// through InstallErrorScreen(2).
void MakePath(const std::string& path);

// Copies every file that matches pattern (wildcards * and ?, relative to source_dir, may
// start with directory names) into target_dir, replacing files of the same name. Ends the
// program through InstallErrorScreen(1) on a copy error.
void CopyFiles(const std::string& source_dir, const std::string& pattern,
               const std::string& target_dir);

// The fatal error screen: kind 1 copy error, kind 2 directory error. Waits for a key and
// ends the program with exit code 1.
[[noreturn]] void InstallErrorScreen(int kind);

// Progress cells (0..20) for `copied` of `size` bytes, rounded to the nearest cell; a file of
// 0 bytes shows a full bar.
int ProgressCells(uint64_t copied, uint64_t size);

}  // namespace install
