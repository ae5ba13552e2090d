// The list choosers: a box with a page of entries, a highlighted cursor line and a scroll bar that
// doubles as a search button. PickList works on the graphics screen, PickListText in text mode;
// the caller picks one by the video mode. Both share the list below, the rules that place the
// page, and the search comparison.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace uilib {

constexpr int kPickMax = 1000;       // entries 1..1000
constexpr int kPickItemLength = 80;  // characters of an entry
constexpr int kPickItemBlock = 81;   // heap bytes an entry takes from the program's budget

// The list the caller fills before opening a chooser. Entries are held by value (index 0 is
// unused); SetPickItem stores one and charges its block to the heap budget, so a caller that
// marked the heap before the listing gives the budget back with rtl::Release.
struct PickState {
  std::array<std::string, kPickMax + 1> PickItems;
  uint16_t PickCount = 0;  // entries in use; the choosers never select beyond it
  int PickFirst = 0;       // the entry selected on opening, from 0; lowered to PickCount
  int PickRows = 0;        // page height of the text-mode chooser, limited to 5..18
  // Off unless a caller sets it for one call of PickList: letters and digits typed then move
  // the cursor to the first entry that starts with the letters typed so far (any other key
  // starts the letters again); PickList clears it on return. The text-mode chooser ignores it.
  bool JumpByLetters = false;
};
PickState& Pick();
void ResetPick();

// Stores entry i (1..1000), cut to 80 characters. False, storing nothing, when i is out of
// range or the heap budget has no room for the entry.
bool SetPickItem(int i, const std::string& text);
// Entry i, or an empty text outside 1..1000.
const std::string& PickItem(int i);

// The choosers. Result: the entry under the cursor, from 0 (top + cursor row - 1); Escaped
// tells whether the user cancelled. LastKey is 1 on return.
int PickList(const std::string& title);
int PickListText(const std::string& title);

// ---- rules both choosers share -------------------------------------------------------------

// A page position: entries above the page (from 0) and the cursor row (from 1).
struct PickPage {
  int top = 0;
  int cursor = 1;
  bool operator==(const PickPage&) const = default;
};

// The count the choosers work with: PickCount, at most 1000.
int PickListCount();
// The page on opening with `first` (from 0, already lowered to count) under the cursor on a
// page of `rows` rows. The cursor never rests beyond the last entry.
PickPage InitialPickPage(int count, int first, int rows);
// The page that shows search hit `hit` (entry number from 1).
PickPage HitPickPage(int count, int rows, int hit);
// top limited to 0..max(count - rows, 0).
int LimitPickTop(int top, int count, int rows);

// The memory of one chooser call: the last search text and the entry of the last hit.
struct PickSearch {
  std::string last_text;
  int last_hit = 0;
};
// Looks for `text` (the edited field) in entries 1..count: from entry 1 when the text differs
// from the last search text, else from the entry after the last hit. The pattern and each
// entry are compared without trailing spaces and in capitals (a..z). Returns the first entry
// containing the pattern and notes it as the last hit, or 0 when none does.
int FindPickEntry(PickSearch& s, const std::string& text, int count);

}  // namespace uilib
