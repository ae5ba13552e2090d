// A virtual-clock machine with every part, the analyser's hardware state reset, the port log
// on, and helpers to type scan codes and look at the BIOS keyboard buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "pc/bios_data.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "rtl/halt.h"
#include "uilib/lib_state.h"
#include "uilib/text_screen.h"

namespace pc {
// Readable port log entries in failure messages.
inline void PrintTo(const PortAccess& a, std::ostream* os) {
  char b[24];
  std::snprintf(b, sizeof b, "%s %Xh %02Xh", a.out ? "out" : "in", a.port, a.value);
  *os << b;
}
}  // namespace pc

namespace acqtest {

using Codes = std::vector<uint8_t>;

inline std::string Hex(const Codes& c) {
  std::string s;
  char b[4];
  for (uint8_t v : c) {
    std::snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  return s;
}

struct HooksFixture : ::testing::Test {
  std::unique_ptr<pc::Machine> machine;
  pc::Machine* m = nullptr;

  void SetUp() override {
    analyser::ResetHardware();
    analyser::ResetKeyboardExtension();
    analyser::ResetAnalyser();
    uilib::ResetLib();
    uilib::ResetTextScreen();
    rtl::ResetRuntime();
    pc::Config cfg;
    cfg.printers = {"none", "none", "none"};
    machine = pc::CreateMachine(cfg);
    m = machine.get();
    m->log_ports = true;
  }
  void TearDown() override {
    analyser::ResetHardware();
    analyser::ResetKeyboardExtension();
    rtl::ResetRuntime();
  }

  // Scan codes from the keyboard, then time for the controller to pass them all on.
  void Type(const Codes& codes) {
    for (uint8_t c : codes) m->Part<pc::Keyboard>()->PostScan(c);
    m->AdvanceVirtual(1000000);
  }
  uint16_t Word(uint16_t bda_offset) const { return m->Peek16(pc::Machine::Bda(bda_offset)); }
  void SetShiftFlags(uint8_t f) { m->Poke8(pc::Machine::Bda(pc::bda::kShiftFlags), f); }
  // Every key waiting in the BIOS buffer, oldest first, without taking them.
  std::vector<uint16_t> BufferedKeys() const {
    std::vector<uint16_t> keys;
    uint16_t p = Word(pc::bda::kKbdHead);
    while (p != Word(pc::bda::kKbdTail)) {
      keys.push_back(Word(p));
      p += 2;
      if (p >= Word(pc::bda::kKbdRingStop)) p = Word(pc::bda::kKbdRingStart);
    }
    return keys;
  }
  // The port log from entry `from` on, only the accesses to these ports.
  std::vector<pc::PortAccess> Log(size_t from, std::initializer_list<uint16_t> ports) const {
    std::vector<pc::PortAccess> out;
    for (size_t i = from; i < m->port_log.size(); ++i)
      for (uint16_t p : ports)
        if (m->port_log[i].port == p) out.push_back(m->port_log[i]);
    return out;
  }
};

}  // namespace acqtest
