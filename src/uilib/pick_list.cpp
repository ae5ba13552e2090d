/*
 * Stores the pick list's entries and works out which page to show and where its cursor stands.
 * Entries count from 1, top from 0, and the cursor is a row from 1, so the chosen entry is top +
 * cursor.
 */
#include "uilib/pick_list.h"

#include <algorithm>

#include "rtl/heap.h"
#include "uilib/text_helpers.h"

namespace uilib {

namespace {
PickState g_pick;
const std::string kNoItem;

std::string Comparable(const std::string& s) {
  return UpCaseAscii(TrimRight(s));
}
}  // namespace

PickState& Pick() {
  return g_pick;
}
void ResetPick() {
  g_pick = PickState{};
}

bool SetPickItem(int i, const std::string& text) {
  if (i < 1 || i > kPickMax) return false;
  // With no heap block to be had, the old entry stays; the text itself lives in PickItems.
  if (rtl::GetMem(kPickItemBlock) == nullptr) return false;
  g_pick.PickItems[static_cast<size_t>(i)] = text.substr(0, kPickItemLength);
  return true;
}

const std::string& PickItem(int i) {
  if (i < 1 || i > kPickMax) return kNoItem;
  return g_pick.PickItems[static_cast<size_t>(i)];
}

int PickListCount() {
  return std::min<int>(g_pick.PickCount, kPickMax);
}

// Here first counts from 0. With 30 entries and 10 rows, first = 10 gives top 6, cursor 5; first =
// 27 would give top 23, so the page is pulled back to 20 with cursor 8.
PickPage InitialPickPage(int count, int first, int rows) {
  const int half = rows / 2;
  PickPage p;
  if (first + 1 < half) {
    p.cursor = first + 1;
    p.top = 0;
  } else {
    p.cursor = half;
    p.top = std::max(first - half + 1, 0);
  }
  if (p.top > count - rows || count < rows) {
    p.top = std::max(count - rows, 0);
    p.cursor = first - p.top + 1;
  }
  // A first entry of PickCount (allowed by the lowering) would rest on the padding below the
  // last entry; the cursor stays on the last entry instead.
  if (count > 0 && p.top + p.cursor > count) p.cursor = count - p.top;
  if (p.cursor < 1) p.cursor = 1;
  return p;
}

PickPage HitPickPage(int count, int rows, int hit) {
  const int half = rows / 2;
  if (hit < half || rows >= count) return PickPage{0, hit};
  // With 30 entries and 10 rows, hit 28 gives top 20 and cursor 8.
  if (hit > count - half) return PickPage{std::max(count - rows, 0), rows + hit - count};
  return PickPage{hit - half, half};
}

int LimitPickTop(int top, int count, int rows) {
  // The inner max keeps the upper bound from going below 0, which std::clamp does not allow.
  return std::clamp(top, 0, std::max(count - rows, 0));
}

int FindPickEntry(PickSearch& s, const std::string& text, int count) {
  const std::string pattern = Comparable(text);
  // The same text again resumes behind the last hit; a new text starts at entry 1.
  const int start = text == s.last_text ? s.last_hit + 1 : 1;
  for (int k = std::max(start, 1); k <= std::min(count, kPickMax); ++k) {
    if (Comparable(PickItem(k)).find(pattern) != std::string::npos) {
      s.last_hit = k;
      return k;
    }
  }
  // A failed search leaves last_hit unchanged.
  return 0;
}

}  // namespace uilib
