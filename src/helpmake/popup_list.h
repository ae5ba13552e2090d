// The small pop-up lists of the file-selection dialog (drives, directories): a framed window
// at a screen position, one entry a row, chosen with Up, Down and Enter.
#pragma once

#include <string>
#include <vector>

namespace helpmake {

// Opens the list at screen column col, row row: as wide as the longest entry plus 2 and as high
// as the entries plus 2, limited to the screen. Each entry shows without its last character.
// The first row starts highlighted; returns the row chosen with Enter (1 = the first entry).
int PopupList(int col, int row, const std::vector<std::string>& entries);

}  // namespace helpmake
