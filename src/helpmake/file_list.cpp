/*
 * Turns DOS directory searches into lines of text for the dialog, and such lines back into names.
 * Directories and files come from two separate searches, and only the files are sorted. Whether an
 * entry is a directory is kept solely in its text suffix, which the later lookups test and strip.
 */
#include "helpmake/file_list.h"

#include <algorithm>

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/text.h"

namespace helpmake {

namespace {

constexpr uint8_t kFileAttributes = pc::dos::kReadOnly | pc::dos::kSystem | pc::dos::kArchive;
// Six characters: after a full 8.3 name of 12 it just fills kEntryMax, so the cut leaves it whole.
constexpr const char* kDirMarker = " <DIR>";

// Every entry of a directory search, in the order DOS delivers them.
std::vector<pc::dos::FoundEntry> Search(const std::string& mask, uint8_t attr) {
  std::vector<pc::dos::FoundEntry> found;
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  if (!dos) return found;
  pc::dos::SearchRec rec;
  for (int err = dos->FindFirst(mask, attr, rec); err == 0; err = dos->FindNext(rec)) {
    if (!rec.name.empty() && rec.name[0] != '.') found.push_back(rec);
  }
  return found;
}

}  // namespace

std::vector<std::string> BuildFileList(const std::string& mask) {
  std::vector<std::string> list;
  for (const auto& e : Search("*.*", pc::dos::kDirectory)) {
    // A DOS search for directories also delivers plain files, which this drops, along with
    // directories that carry any further attribute bit.
    if (e.attr == pc::dos::kDirectory)
      list.push_back(rtl::Cut(rtl::PadRight(e.name, 8) + kDirMarker, kEntryMax));
  }
  std::vector<std::string> files;
  for (const auto& e : Search(mask, kFileAttributes)) {
    if (!(e.attr & pc::dos::kDirectory)) files.push_back(rtl::Cut(e.name, kEntryMax));
  }
  // Stable, so names with the same first character keep their DOS order: B1, AZ, AB becomes AZ,
  // AB, B1.
  std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  });
  list.insert(list.end(), files.begin(), files.end());
  return list;
}

bool IsDirectoryEntry(const std::string& entry) {
  const std::string marker = kDirMarker;
  return entry.size() >= marker.size() &&
         entry.compare(entry.size() - marker.size(), marker.size(), marker) == 0;
}

std::string EntryName(const std::string& entry) {
  if (!IsDirectoryEntry(entry)) return entry;
  std::string name = entry.substr(0, entry.size() - std::char_traits<char>::length(kDirMarker));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace helpmake
