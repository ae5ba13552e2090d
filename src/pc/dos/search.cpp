/*
 * Turns a host file's stat data into the attribute byte and packed time stamps of a DOS directory
 * entry, and tests that byte against a search mask.
 */
#include "pc/dos/search.h"

namespace pc::dos {

uint8_t AttributesOf(const std::string& host_name, const struct stat& st) {
  uint8_t a = S_ISDIR(st.st_mode) ? kDirectory : kArchive;
  if (!host_name.empty() && host_name[0] == '.') a |= kHidden;
  if (!S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) a |= kReadOnly;
  return a;
}

void PackDosTime(time_t t, uint16_t& time, uint16_t& date) {
  struct tm tm {};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  // The year field has seven bits, so years after 2107 stay at 127.
  const int year = tm.tm_year - 80 > 127 ? 127 : tm.tm_year - 80;
  date = static_cast<uint16_t>(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

bool AttributesMatch(uint8_t entry_attr, uint8_t mask) {
  if (mask == kVolumeLabel) return (entry_attr & kVolumeLabel) != 0;
  // With mask 10h a hidden directory (12h) leaves 02h and fails.
  return (entry_attr & (kHidden | kSystem | kDirectory) & ~mask) == 0;
}

}  // namespace pc::dos
