// The parts of decode/decoder.h that need no decoder library: the decoder texts, the rate of a
// period and the channel fit. Built into the program and into the decoder module alike.
#include <algorithm>
#include <cmath>

#include "decode/decoder.h"
#include "rtl/text.h"

namespace decode {

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

}  // namespace

// The negated test also catches NaN. A result of 0 means no usable rate, and the module refuses to
// decode with it; a period above 2,000,000 us rounds to 0 too. A period of 0.3 us gives 3333333.
uint64_t SampleRateOf(double period_us) {
  if (!(period_us > 0)) return 0;
  return static_cast<uint64_t>(std::llround(1e6 / period_us));
}

bool ParseDecoderChoice(const std::string& text, DecoderChoice& out, std::string& error) {
  out = DecoderChoice{};
  const std::string shown = "--decoder " + rtl::Printable(text);
  std::vector<std::string> parts;
  size_t from = 0;
  // Even an empty text yields one part, so parts[0] exists. A trailing colon yields an empty last
  // part, which the KEY=VALUE check refuses.
  for (;;) {
    const size_t colon = text.find(':', from);
    parts.push_back(
        text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  out.id = parts[0];
  if (out.id.empty()) {
    error = shown + ": name the decoder first (ID:KEY=VALUE...)";
    return false;
  }
  // Runs over every part before the settings are read, because the messages further down quote
  // keys and values unescaped.
  for (size_t i = 0; i < parts.size(); ++i) {
    // The decoders take UTF-8 texts and no control characters (GLib refuses the first).
    const std::string& part = parts[i];
    const bool control = std::any_of(part.begin(), part.end(), [](char ch) {
      // Without the cast, UTF-8 bytes above 127 would be negative where char is signed and count
      // as control characters.
      return static_cast<unsigned char>(ch) < 32 || ch == 127;
    });
    if (!rtl::IsUtf8(part) || control) {
      error = shown + ": " + Quoted(rtl::Printable(part)) + " is no plain UTF-8 text";
      return false;
    }
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    // Only the first '=' splits: "a=b=c" is key a with value "b=c", and "a=" passes with an empty
    // value.
    const size_t eq = parts[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      error = shown + ": " + Quoted(parts[i]) +
              " is no KEY=VALUE (a channel as rx=CH1, an option as baudrate=9600)";
      return false;
    }
    const std::string key = parts[i].substr(0, eq);
    for (const auto& [k, v] : out.settings)
      if (k == key) {
        error = shown + ": " + key + " is given twice (" + k + "=" + v + ", " + parts[i] + ")";
        return false;
      }
    out.settings.emplace_back(key, parts[i].substr(eq + 1));
  }
  return true;
}

std::string DecoderSpecText(const DecoderChoice& choice) {
  std::string t = choice.id;
  for (const auto& [k, v] : choice.settings) t += ":" + k + "=" + v;
  return t;
}

bool FitsOurChannels(const DecoderInfo& info) {
  const bool logic =
      std::find(info.inputs.begin(), info.inputs.end(), "logic") != info.inputs.end();
  size_t required = 0;
  // Optional channels don't count: six channels with two required still fit.
  for (const DecoderChannel& c : info.channels) required += c.optional ? 0 : 1;
  return logic && !info.channels.empty() && required <= kChannels;
}

}  // namespace decode
