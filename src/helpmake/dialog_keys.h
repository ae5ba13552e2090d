// Keys as the file-selection dialog reads them: letters in capitals, an extended key as 128 +
// its scan code.
#pragma once

#include "pc/key_codes.h"

namespace helpmake {

constexpr int kKeyEnter = pc::keys::kEnter, kKeyEsc = pc::keys::kEsc;
constexpr int kKeyUp = 128 + 72, kKeyPgUp = 128 + 73, kKeyLeft = 128 + 75, kKeyRight = 128 + 77,
              kKeyDown = 128 + 80, kKeyPgDn = 128 + 81;

// Waits for the next key.
int ReadDialogKey();

}  // namespace helpmake
