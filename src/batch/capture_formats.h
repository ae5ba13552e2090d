// The one list of capture formats: every module, in a fixed order (VCD, CSV, sigrok's .sr),
// assembled here because this is the level that sees every module (the .sr module needs
// libsigrok, which the formats folder may not use). Every export and import looks its module
// up in this list.
#pragma once

#include "formats/capture_format.h"

namespace batch {

const formats::FormatList& CaptureFormats();

}  // namespace batch
