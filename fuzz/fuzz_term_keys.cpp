// The terminal host's key parser on any byte stream: the same events whether the bytes come at
// once or one at a time, nothing left waiting once the Esc timeout passed, and mouse reports
// with buttons the PC mouse has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "hosts/key_names.h"
#include "hosts/term_keys.h"

namespace {

using hosts::TermEvent;
using hosts::TermInput;

std::vector<TermEvent> AtOnce(std::string_view bytes, TermInput& in) {
  in.Feed(bytes, 0);
  std::vector<TermEvent> ev = in.Take(0);
  for (TermEvent& e : in.Take(TermInput::kEscTimeoutMs)) ev.push_back(std::move(e));
  return ev;
}

std::vector<TermEvent> ByteByByte(std::string_view bytes, TermInput& in) {
  std::vector<TermEvent> ev;
  for (size_t i = 0; i < bytes.size(); ++i) {
    in.Feed(bytes.substr(i, 1), 0);
    for (TermEvent& e : in.Take(0)) ev.push_back(std::move(e));
  }
  for (TermEvent& e : in.Take(TermInput::kEscTimeoutMs)) ev.push_back(std::move(e));
  return ev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TermInput whole, single;
  const std::vector<TermEvent> a = AtOnce(bytes, whole);
  const std::vector<TermEvent> b = ByteByByte(bytes, single);
  if (whole.waiting() || single.waiting()) fuzz::Finding("bytes still wait after the Esc timeout");
  if (a != b) fuzz::Finding("the events differ when the bytes come one at a time");
  for (const TermEvent& e : a) {
    if (e.kind == TermEvent::Kind::Key && !hosts::KeyScanCodes(e.key))
      fuzz::Finding("a key event names no key: " + e.key);
    if (e.kind == TermEvent::Kind::Mouse && (e.buttons < 0 || e.buttons > 7))
      fuzz::Finding("a mouse event with buttons " + std::to_string(e.buttons));
  }
  return 0;
}
