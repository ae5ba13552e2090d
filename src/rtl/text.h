// Length-limited texts: a text holds at most 255 characters unless a smaller maximum is
// told; longer values are cut.
#pragma once

#include <cstddef>
#include <string>

namespace rtl {

constexpr size_t kMaxText = 255;

// The first `max` characters of s.
std::string Cut(std::string s, size_t max = kMaxText);

// s with blanks appended up to n characters; a longer s stays as it is.
std::string PadRight(std::string s, size_t n);

// s padded with blanks or cut to exactly n characters.
std::string Fit(std::string s, size_t n);

// s with blanks in front up to n characters (right-aligned); a longer s stays as it is.
std::string LeftPad(std::string s, size_t n);

// a..z become A..Z; every other character (the German ones too) stays.
char UpCase(char c);
std::string UpCase(std::string s);

}  // namespace rtl
