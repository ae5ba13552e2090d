// Running sigrok-cli from the tests and reading its "bits" output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace sigroktest {

inline bool HaveSigrokCli() {
  return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0;
}

// The command's standard output (its standard error too when the command says 2>&1).
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// The channels of sigrok-cli's "-O bits:width=0" output: name -> its levels as 0/1 text.
// (The CSV output of libsigrok 0.5.2 loses whole packets of a long acquisition: 20480 of
// 40000 rows; the bits output keeps them all.)
inline std::map<std::string, std::string> Bits(const std::string& out) {
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    size_t colon = l.find(':');
    if (colon == std::string::npos || colon == 0 || l.rfind("libsigrok", 0) == 0) continue;
    std::string bits;
    for (size_t k = colon + 1; k < l.size(); k++)
      if (l[k] == '0' || l[k] == '1') bits += l[k];
    if (!bits.empty()) m[l.substr(0, colon)] += bits;
  }
  return m;
}

}  // namespace sigroktest
