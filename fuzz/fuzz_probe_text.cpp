// The probe text's parser (sigrok:DRIVER[:KEY=VALUE]...) on any text: what it accepts reaches
// libsigrok only as UTF-8 text in well-formed parts, and what it refuses is said in a message
// that is safe to print.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devices/sigrok_probe.h"
#include "fuzz/fuzz_machine.h"
#include "rtl/text.h"

namespace {

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Byte 1 bit 0: the text as it is; otherwise after the "sigrok:" the parser needs.
  const bool raw = fuzz::TakeNumber(in, 1) & 1;
  const std::string text = (raw ? "" : std::string(devices::kSigrokPrefix)) + std::string(in);
  devices::SigrokSelection sel;
  std::string error;
  if (!devices::ParseSigrokSelection(text, sel, error)) {
    if (error.empty()) fuzz::Finding("a refusal without a message");
    if (!rtl::IsUtf8(error) || HasControl(error))
      fuzz::Finding("a message that prints the text's bytes as they are");
    return 0;
  }
  if (!error.empty()) fuzz::Finding("a message for a text it takes");
  if (text.rfind(devices::kSigrokPrefix, 0) != 0) fuzz::Finding("taken without its prefix");
  if (sel.driver.empty() || sel.driver.find(':') != std::string::npos)
    fuzz::Finding("a driver name that is empty or holds a colon");
  if (!rtl::IsUtf8(sel.driver)) fuzz::Finding("a driver name that is not UTF-8");
  if (sel.channels.size() > 4) fuzz::Finding("more than four channels");
  for (const std::string& c : sel.channels)
    if (c.empty() || !rtl::IsUtf8(c) || c.find_first_of(":,") != std::string::npos)
      fuzz::Finding("a channel name that is empty, not UTF-8 or holds a separator");
  for (const auto& [key, value] : sel.options) {
    if (key.empty() || key.find_first_of(":=") != std::string::npos)
      fuzz::Finding("an option name that is empty or holds a separator");
    if (key == "channels") fuzz::Finding("channels= among the device options");
    if (!rtl::IsUtf8(key) || !rtl::IsUtf8(value)) fuzz::Finding("an option that is not UTF-8");
    if (value.find(':') != std::string::npos) fuzz::Finding("a value that holds a colon");
    if (text.find(":" + key + "=" + value) == std::string::npos)
      fuzz::Finding("an option that is not KEY=VALUE of the text");
  }
  // The text's parts in order are the text again (channels= aside, which is kept apart).
  std::string rebuilt = std::string(devices::kSigrokPrefix) + sel.driver;
  for (const auto& [key, value] : sel.options) rebuilt += ":" + key + "=" + value;
  if (sel.channels.empty() && text.find(":channels=") == std::string::npos && rebuilt != text)
    fuzz::Finding("the parts are not the text");
  return 0;
}
