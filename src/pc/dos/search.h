// Directory entries as DOS shows them: attribute byte, size, packed date and time, and the
// directory search by mask and attribute mask.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace pc::dos {

constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kAnyFile = 0x3F;

// One entry found by a directory search.
struct FoundEntry {
  std::string name;  // DOS name, upper case
  uint8_t attr = 0;
  uint32_t size = 0;
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// A search in progress: FindFirst fills it, FindNext takes the next entry into the fields.
struct SearchRec : FoundEntry {
  std::vector<FoundEntry> pending;  // the matches not yet delivered
  size_t next = 0;
};

// The attribute byte of a host entry: directory 10h, or archive 20h for a file; hidden 02h
// for a name that starts with a dot; read-only 01h when the owner may not write it (the owner
// write bit, so that the answer is the same whoever runs the program).
uint8_t AttributesOf(const std::string& host_name, const struct stat& st);

// DOS date and time of a host time (local time; before 1980 reads as 1 January 1980 0:00).
void PackDosTime(time_t t, uint16_t& time, uint16_t& date);

// DOS's attribute rule: normal files always match; an entry that is hidden, system or a
// directory only when the mask asks for each of those bits. A mask of exactly 08h asks for
// the volume label alone.
bool AttributesMatch(uint8_t entry_attr, uint8_t mask);

}  // namespace pc::dos
