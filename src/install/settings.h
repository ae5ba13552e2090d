// Settings of the installer that a product's distribution may change without touching the
// installer's logic: the password written into a new PWD and the maker's mark of the menu
// screen. The program fills them at start (build settings, then options).
#pragma once

#include <string>

namespace install {

// The default of DefaultPassword.
inline constexpr const char* kFactoryPassword = "Ba9Pu7Ct";

struct InstallSettings {
  std::string DefaultPassword = kFactoryPassword;  // exactly 8 characters
  std::string MakerMark;  // 13 characters in the German build, 3 in the English build
};
InstallSettings& Settings();
// Back to the build's settings.
void ResetSettings();

// The maker's mark this build was made with (the build setting INSTALL_MAKER_MARK).
std::string BuildMakerMark();

// A setting of exactly 8 characters: shorter texts padded with spaces, longer ones cut.
std::string PasswordSetting(const std::string& text);

}  // namespace install
