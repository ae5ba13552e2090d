// The editors' exit flags that are set, by name, in a fixed order (for test expectations).
#pragma once

#include <string>

#include "uilib/lib_state.h"

namespace wc_test {

inline std::string EditorFlagsSet() {
  const uilib::LibState& l = uilib::Lib();
  std::string s;
  auto add = [&s](bool on, const std::string& name) {
    if (on) s += (s.empty() ? "" : " ") + name;
  };
  add(l.Escaped, "Escaped");
  add(l.Confirmed, "Confirmed");
  add(l.HelpKey, "HelpKey");
  add(l.ExitFKey, "ExitFKey");
  for (int i = 1; i <= 10; ++i) add(l.FKeyPressed[i], 'F' + std::to_string(i));
  add(l.ExitUp, "ExitUp");
  add(l.ExitDown, "ExitDown");
  add(l.ExitPgUp, "ExitPgUp");
  add(l.ExitPgDn, "ExitPgDn");
  add(l.ExitCtrlHome, "ExitCtrlHome");
  add(l.ExitCtrlEnd, "ExitCtrlEnd");
  add(l.ExitTab, "ExitTab");
  return s;
}

}  // namespace wc_test
