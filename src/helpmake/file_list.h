// The directory list of the file-selection dialog: the subdirectories of the current
// directory (name padded to 8, then " <DIR>"), then the files that match the mask, sorted by
// their first character.
#pragma once

#include <string>
#include <vector>

namespace helpmake {

constexpr size_t kEntryMax = 18;    // characters an entry holds
constexpr size_t kEntryShown = 14;  // characters the list shows of it

// The list for the current directory of the current drive and a mask (which may carry a path).
std::vector<std::string> BuildFileList(const std::string& mask);

// A directory entry ends in " <DIR>" (no file name can).
bool IsDirectoryEntry(const std::string& entry);

// The DOS name an entry stands for (a directory's name without its padding and marker).
std::string EntryName(const std::string& entry);

}  // namespace helpmake
