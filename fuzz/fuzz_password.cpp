// The password file PWD on any bytes: loading reads the table and the password from it and
// leaves the file as it was; a file that cannot be read ends the program with code 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "install/main_flow.h"
#include "install/password.h"
#include "uilib/library_options.h"
#include "uilib/window_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile("PWD", in);
  fuzz::QueueKey("Enter");  // the key the read-error box waits for
  std::string password;
  const int code = fuzz::RunBounded([&password] {
    uilib::SetLibraryOptions(install::kLibraryOptions);
    uilib::InitWindows();
    install::LoadPasswordFile();
    password = install::Password().CurrentPassword;
    const int key = install::PasswordKey();
    if (key < 0 || key > 99) fuzz::Finding("PasswordKey gave " + std::to_string(key));
  });
  if (code != 0 && code != 1)
    fuzz::Finding("LoadPasswordFile ended with exit code " + std::to_string(code));
  if (code == 0 && password.size() != install::kPasswordLength)
    fuzz::Finding("the password read has " + std::to_string(password.size()) + " characters");
  if (fuzz::ReadHostFile("PWD") != in) fuzz::Finding("loading changed PWD");
  return 0;
}
