/*
 * Holds one shared settings object that callers edit in place through the returned reference,
 * while a reset overwrites their changes with the factory password and build's mark.
 */
#include "install/settings.h"

#include "install/texts.h"
#include "rtl/text.h"

namespace install {

namespace {
InstallSettings g_settings{kFactoryPassword, BuildMakerMark()};
}  // namespace

InstallSettings& Settings() {
  return g_settings;
}
void ResetSettings() {
  g_settings = InstallSettings{kFactoryPassword, BuildMakerMark()};
}

std::string BuildMakerMark() {
#ifdef INSTALL_MAKER_MARK
  return INSTALL_MAKER_MARK;
#else
  return Texts().maker_mark;
#endif
}

std::string PasswordSetting(const std::string& text) {
  return rtl::Fit(text, 8);
}

}  // namespace install
