#include "uilib/text_helpers.h"

namespace uilib {

std::string StripSpaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string CommaToPoint(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == ',') c = '.';
  // The fields are fixed-width with padding at the end: a leading point gets a "0" in front and
  // the text keeps its length.
  if (!out.empty() && out[0] == '.') {
    out.insert(out.begin(), '0');
    out.pop_back();
  }
  return out;
}

std::string UpCaseGerman(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      ch = static_cast<char>(c - 32);
    } else if (c == 129) {
      ch = static_cast<char>(154);  // ü -> Ü
    } else if (c == 132) {
      ch = static_cast<char>(142);  // ä -> Ä
    } else if (c == 148) {
      ch = static_cast<char>(153);  // ö -> Ö
    }
  }
  return out;
}

std::string UpCaseAscii(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string TextBeforeColon(const std::string& s) {
  const size_t colon = s.find(':');
  std::string part = colon == std::string::npos ? s : s.substr(0, colon);
  if (part.size() > 50) part.resize(50);
  return TrimRight(part);
}

}  // namespace uilib
