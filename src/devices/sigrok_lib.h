// The one libsigrok context of the process, shared by the device probe and the session-file
// reader and writer. libsigrok is not made for calls from several threads at once: every call
// outside an acquisition's own thread holds Lock(). The library's messages are kept (the
// latest 200) instead of printed, so that a failure can quote them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sr_context;

namespace devices::sigrok_lib {

std::recursive_mutex& Lock();
// The context, made at first use; null with `error` set when libsigrok cannot start.
sr_context* Context(std::string* error);
// A mark before an operation, and the messages the library gave since: all of them (the
// causes a device's failure is explained by may be told at any level), or only its errors and
// warnings.
uint64_t LogMark();
std::vector<std::string> LogSince(uint64_t mark, bool problems_only = false);

}  // namespace devices::sigrok_lib
