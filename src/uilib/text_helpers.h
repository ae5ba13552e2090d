// Small text helpers that prepare typed numbers and words for comparison.
#pragma once

#include <string>

namespace uilib {

std::string StripSpaces(const std::string& s);  // every space removed
std::string TrimRight(const std::string& s);    // trailing spaces removed
std::string CommaToPoint(
    const std::string& s);  // "," -> "."; a leading "." gets a "0", length kept
std::string UpCaseGerman(const std::string& s);     // a..z and the umlauts in capitals (cp437)
std::string TextBeforeColon(const std::string& s);  // before the first ":", at most 50, trimmed
std::string UpCaseAscii(const std::string& s);      // a..z only

}  // namespace uilib
