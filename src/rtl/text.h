// Length-limited texts: a text holds at most 255 characters unless a smaller maximum is
// told; longer values are cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// True when s is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool IsUtf8(std::string_view s);

// Outside input made safe to print in a message on a terminal: every control byte (below 32, 127)
// and every byte that is not part of a well-formed UTF-8 sequence becomes \xNN, a backslash \\;
// well-formed UTF-8 stays as it is.
std::string Printable(std::string_view s);

}  // namespace rtl
