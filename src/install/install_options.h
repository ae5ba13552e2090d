// The installer's own command-line options, a table beside the options all programs share
// (hosts/program_options.h):
//   --default-password TEXT   the password a newly created PWD holds (8 characters)
// The --script option the installer takes is the shared one of the programs that run from a
// key script.
#pragma once

#include <string>

#include "rtl/options.h"

namespace install {

struct InstallOptions {
  std::string default_password;  // empty: the build's setting
};

// The installer's own options, setting `options`.
rtl::OptionTable InstallOptionTable(InstallOptions& options);

}  // namespace install
