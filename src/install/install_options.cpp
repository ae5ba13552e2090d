/*
 * Builds the option table whose callback checks the password text and stores it in the caller's
 * options; a text that fails the check leaves the stored value as it was and comes back as the
 * error message.
 */
#include "install/install_options.h"

#include "install/password.h"
#include "install/settings.h"

namespace install {

namespace {

// Why TEXT cannot be the default password; empty when it can.
std::string DefaultPasswordProblem(const std::string& value) {
  if (value.empty() || value.size() > static_cast<size_t>(kPasswordLength))
    return "--default-password wants 1 to 8 characters (got \"" + value + "\")";
  // A space (32) passes, even as the only character; control characters, DEL (127) and bytes from
  // 128 up are refused.
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) return "--default-password takes printable ASCII characters only";
  }
  return {};
}

}  // namespace

rtl::OptionTable InstallOptionTable(InstallOptions& options) {
  // The callback keeps this pointer, so the options must outlive every use of the table.
  InstallOptions* o = &options;
  rtl::OptionTable t;
  t.options = {
      {.name = "--default-password",
       .value = "TEXT",
       .help = std::string("the password of a newly created PWD (1 to 8 "
                           "characters, padded with spaces; default ") +
               kFactoryPassword + ")",
       .take =
           [o](const std::string& value) {
             std::string problem = DefaultPasswordProblem(value);
             if (problem.empty()) o->default_password = value;
             return problem;
           }},
  };
  return t;
}

}  // namespace install
