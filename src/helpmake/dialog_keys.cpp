/*
 * Folds the two reads of an extended key into one number: 0 then 72 gives 200, kKeyUp.
 */
#include "helpmake/dialog_keys.h"

#include "rtl/text.h"
#include "uilib/text_screen.h"

namespace helpmake {

int ReadDialogKey() {
  const char c = uilib::ReadKey();
  if (c == 0) return 128 + static_cast<unsigned char>(uilib::ReadKey());
  return static_cast<unsigned char>(rtl::UpCase(c));
}

}  // namespace helpmake
