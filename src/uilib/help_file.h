// A help file opened for the viewers: 73-byte records (a length byte and 72 characters), read on
// demand, never held in memory as a whole.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/files.h"
#include "uilib/help_core.h"

namespace uilib {

class HelpFile {
 public:
  HelpFile() = default;
  ~HelpFile();
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;

  // Opens the file for reading; false when it cannot be opened.
  bool Open(const std::string& name);
  void Close();
  bool IsOpen() const { return open_; }
  // Number of whole records (a partial record at the end does not count).
  int32_t Count() const { return count_; }
  // Positions at record k; a position past the end makes Next find nothing.
  void Seek(int32_t k);
  // Reads the record at the position and moves on; false past the last record or on a read
  // error. `line` gets the help line (as many characters as the length byte says, at most 72).
  bool Next(std::string& line);
  // Record k, wherever the position was.
  bool Read(int32_t k, std::string& line);

 private:
  rtl::RecordFile file_{kHelpRecordSize};
  bool open_ = false;
  int32_t count_ = 0;
  int32_t pos_ = 0;
};

}  // namespace uilib
