/*
 * Keeps the modules as a constexpr table of addresses, so the list needs no run-time setup before
 * its first use.
 */
#include "batch/capture_formats.h"

#include "batch/sigrok_files.h"

namespace batch {

namespace {
constexpr const formats::CaptureFormat* kModules[] = {&formats::kVcdFormat, &formats::kCsvFormat,
                                                      &kSigrokFormat};
constexpr formats::FormatList kList{kModules};
}  // namespace

const formats::FormatList& CaptureFormats() {
  return kList;
}

}  // namespace batch
