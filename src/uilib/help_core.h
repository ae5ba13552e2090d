// The paging and search rules that the text-mode and the graphics-mode help viewers share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace uilib {

constexpr int kHelpRecordSize = 73;  // a length byte and 72 characters

struct HelpView {
  int32_t line_count = 0;
  int32_t top = 0;    // record shown in the first row, from 0
  int rows = 0;       // min(line count, page height)
  int highlight = 0;  // highlighted row, 0 = none
  std::string search = std::string(20, ' ');
  int32_t last_hit = 0;  // record number of the last hit
  bool moved = false;    // navigated since the last search
};

// Starts a view of a file with line_count records on a page of page_rows rows.
HelpView StartHelpView(int32_t line_count, int page_rows);
// An extended key: Up, Down, PgUp, PgDn, End, Home move the page; every extended key sets moved.
// Returns true for F10 (leave the viewer).
bool HelpNavigate(HelpView& v, int scan);
// Keeps top within 0..line_count - rows; a pulled-back page moves the highlight down with it.
void HelpLimits(HelpView& v);
// The help line of a record: its length byte's worth of its 72 characters.
std::string HelpRecordText(const uint8_t* record);
// Runs a search for `text` (the edited field); read_record(k, out) reads record k (false at the
// end). `hit_row` is the row of a hit that is not near the top (10 in text mode, 13 in graphics
// mode).
void HelpSearch(HelpView& v, const std::string& text, int hit_row,
                const std::function<bool(int32_t, std::string&)>& read_record);

}  // namespace uilib
