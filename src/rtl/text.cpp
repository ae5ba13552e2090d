/*
 * Cuts, pads and upper-cases texts by bytes, working on copies so that the caller's text stays
 * unchanged.
 */
#include "rtl/text.h"

namespace rtl {

std::string Cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

std::string PadRight(std::string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}

std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string LeftPad(std::string s, size_t n) {
  // Without the size test the unsigned difference would wrap to a huge count.
  if (s.size() < n) s.insert(0, n - s.size(), ' ');
  return s;
}

char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpCase(std::string s) {
  for (char& c : s) c = UpCase(c);
  return s;
}

}  // namespace rtl
