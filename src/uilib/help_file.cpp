#include "uilib/help_file.h"

#include <algorithm>
#include <array>

namespace uilib {

bool HelpFile::Open(const std::string& name) {
  Close();
  // Opened for reading only, so that a help file on a read-only medium shows as well; the
  // open's error is taken from the run-time's I/O result instead of ending the program.
  int err = 0;
  {
    const rtl::IoChecksOff checks_off;
    const int mode = rtl::FileMode();
    rtl::SetFileMode(0);
    rtl::Assign(file_, name);
    rtl::Reset(file_);
    err = rtl::IOResult();
    rtl::SetFileMode(mode);
  }
  if (err != 0) return false;
  open_ = true;
  const int64_t records = rtl::FileSize(file_);
  count_ = static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
  pos_ = 0;
  return true;
}

HelpFile::~HelpFile() {
  // Reached also while a Halt unwinds the viewer: the close must not end the program again.
  if (!open_) return;
  const rtl::IoChecksOff checks_off;
  Close();
  rtl::IOResult();
}

void HelpFile::Close() {
  if (!open_) return;
  rtl::Close(file_);
  open_ = false;
  count_ = 0;
  pos_ = 0;
}

void HelpFile::Seek(int32_t k) {
  pos_ = k < 0 ? 0 : k;
}

bool HelpFile::Next(std::string& line) {
  if (!open_ || pos_ >= count_) return false;
  std::array<uint8_t, kHelpRecordSize> record{};
  if (rtl::FilePos(file_) != pos_) rtl::Seek(file_, pos_);
  rtl::Read(file_, record.data());
  ++pos_;
  line = HelpRecordText(record.data());
  return true;
}

bool HelpFile::Read(int32_t k, std::string& line) {
  Seek(k);
  return Next(line);
}

}  // namespace uilib
