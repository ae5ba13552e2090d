// Numbers to text and back, the way the programs' run-time did it: fixed-point reals with a
// given number of decimals, right-aligned in a minimum width; rounding halves away from zero.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// v in fixed-point form with `decimals` digits after the point (none and no point for 0),
// right-aligned in `width` characters, wider when the number needs it.
// Rounding goes by the shortest decimal text that reads back as v, halves away from zero:
// 1.005 (stored as 1.00499999...) with 2 decimals gives "1.01", as written. A negative value
// that rounds to zero shows no minus. NaN and infinities give "NAN", "INF" and "-INF".
std::string FormatReal(double v, int decimals, int width = 0);

// v in decimal, right-aligned in `width` characters, wider when needed.
std::string FormatInt(long long v, int width = 0);

// v rounded to the nearest integer, halves away from zero; values beyond the range of
// long long give its limits, NaN gives 0.
long long RoundHalfAway(double v);

// A real from text: commas become points, blanks are removed, and the rest must be a decimal
// number ("-1.5", ".5", "1.5e3"); anything else (also "", "abc", "12x", out of range) reads as 0.
double ParseReal(std::string_view text);

// A decimal integer with an optional sign and blanks around it. False (out unchanged) when the
// text is not such a number or does not fit.
bool ParseInt(std::string_view text, long long& out);
// A whole number as text files read it: a token (no blanks) with an optional sign, decimal or
// hexadecimal after "$", within the range of long long. False (`out` untouched) for anything
// else; `hex` tells which way it was written.
bool ParseIntToken(std::string_view token, long long& out, bool* hex = nullptr);

}  // namespace rtl
