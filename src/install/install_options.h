// The installer's own command-line options, taken out before the options all programs share
// (hosts/program_options.h) are parsed:
//   --default-password TEXT   the password a newly created PWD holds (8 characters)
//   --script FILE             run on the headless host with the key script FILE
#pragma once

#include <string>
#include <vector>

namespace install {

struct InstallOptions {
  std::string default_password;   // empty: the build's setting
  std::string script;             // empty: a terminal or a window
  std::vector<std::string> rest;  // every other argument, argv[0] first
  std::string error;              // why they could not be taken
};

// False with options.error set for a missing or bad value.
bool TakeInstallOptions(int argc, const char* const* argv, InstallOptions& options);

// The lines the usage text adds for these options.
std::string InstallOptionsUsage();

}  // namespace install
