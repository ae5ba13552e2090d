/*
 * Keeps the position in a scrolled help text and finds words in it, without drawing anything.
 * HelpNavigate and HelpSearch set top without checking it against the end, so HelpLimits has to
 * run before the rows are shown. All of them work on the HelpView the caller holds.
 */
#include "uilib/help_core.h"

#include <algorithm>

#include "uilib/editors.h"
#include "uilib/text_helpers.h"

namespace uilib {

HelpView StartHelpView(int32_t line_count, int page_rows) {
  HelpView v;
  v.line_count = line_count;
  // A text shorter than a page gives fewer rows, which makes 0 the highest top.
  v.rows = static_cast<int>(std::min<int32_t>(line_count, page_rows));
  return v;
}

bool HelpNavigate(HelpView& v, int scan) {
  v.moved = true;
  switch (scan) {
    case keys::kUp:
      --v.top;
      break;
    case keys::kDown:
      ++v.top;
      break;
    case keys::kPgUp:
      v.top -= v.rows;
      break;
    case keys::kPgDn:
      v.top += v.rows;
      break;
    case keys::kEnd:
      v.top = v.line_count - v.rows;
      break;
    case keys::kHome:
      v.top = 0;
      break;
    case keys::kF10:
      return true;
    default:
      break;
  }
  return false;
}

void HelpLimits(HelpView& v) {
  if (v.top < 0) v.top = 0;
  const int32_t max_top = v.line_count - v.rows;
  if (v.top > max_top) {
    // The highlight moves down as top moves up, so it stays on the same line: with 100 lines and
    // 20 rows, top 86 and highlight 10 become 80 and 16.
    if (v.highlight > 0) v.highlight += static_cast<int>(v.top - max_top);
    v.top = max_top;
  }
}

std::string HelpRecordText(const uint8_t* record) {
  // The first byte is the length, capped so that the copy stays inside the record.
  const int len = std::min<int>(record[0], kHelpRecordSize - 1);
  return std::string(reinterpret_cast<const char*>(record + 1), static_cast<size_t>(len));
}

void HelpSearch(HelpView& v, const std::string& text, int hit_row,
                const std::function<bool(int32_t, std::string&)>& read_record) {
  const bool changed = text != v.search;
  v.search = text;
  const std::string pattern = UpCaseAscii(StripSpaces(text));
  int32_t start = 0;
  if (!changed && !v.moved) {
    start = v.last_hit + 2;
    // Past the end the search finds nothing more.
    if (start > v.line_count) return;
  }
  std::string line;
  for (int32_t k = start; read_record(k, line); ++k) {
    if (UpCaseAscii(line).find(pattern) == std::string::npos) continue;
    v.last_hit = k;
    const int32_t threshold = hit_row - 1;
    // A hit too near the start to sit on hit_row is shown with top at 0: with hit_row 10, record 4
    // gets highlight 5.
    if (k < threshold) {
      v.top = 0;
      v.highlight = static_cast<int>(k) + 1;
    } else {
      v.top = k - threshold;
      v.highlight = hit_row;
    }
    return;
  }
}

}  // namespace uilib
