#include "install/install_options.h"

#include "install/password.h"
#include "install/settings.h"

namespace install {

namespace {

// "--name VALUE" or "--name=VALUE"; false when arg is not this option.
bool TakeValue(const std::string& name, int argc, const char* const* argv, int& i,
               std::string& value, InstallOptions& options) {
  const std::string arg = argv[i];
  if (arg.rfind(name + "=", 0) == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (i + 1 >= argc) {
    options.error = name + " needs a value";
    return true;
  }
  value = argv[++i];
  return true;
}

}  // namespace

bool TakeInstallOptions(int argc, const char* const* argv, InstallOptions& options) {
  if (argc > 0) options.rest.push_back(argv[0]);
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    std::string value;
    if (TakeValue("--default-password", argc, argv, i, value, options)) {
      if (!options.error.empty()) break;
      if (value.empty() || value.size() > static_cast<size_t>(kPasswordLength)) {
        options.error = "--default-password wants 1 to 8 characters (got \"" + value + "\")";
        break;
      }
      for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) {
          options.error = "--default-password takes printable ASCII characters only";
          break;
        }
      }
      options.default_password = value;
    } else if (TakeValue("--script", argc, argv, i, value, options)) {
      if (options.error.empty() && value.empty()) options.error = "--script needs a file name";
      options.script = value;
    } else {
      options.rest.push_back(argv[i]);
    }
  }
  return options.error.empty();
}

std::string InstallOptionsUsage() {
  return std::string(
             "  --default-password TEXT   the password of a newly created PWD (1 to 8\n"
             "                  characters, padded with spaces; default ") +
         kFactoryPassword +
         ")\n"
         "  --script FILE   run without a screen, typing the keys of the script FILE\n"
         "                  (key NAME, type TEXT, wait MS, expect \"TEXT\", snap FILE.png)\n";
}

}  // namespace install
