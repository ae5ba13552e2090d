// The library: libsigrok's one context for the process, made at first use, the lock every
// call outside an acquisition's thread holds, and the library's messages, kept instead of
// printed and turned into the user's message when an operation fails.
#include "devices/sigrok_lib.h"

#include <libsigrok/libsigrok.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "devices/sigrok_probe.h"

namespace devices {

namespace {
// Recursive because SigrokDevice::Start holds it while calling Context(), which takes it again; a
// plain mutex would deadlock there.
std::recursive_mutex g_lib;  // every libsigrok call outside an acquisition thread
sr_context* g_ctx = nullptr;
// Once set, it also marks the start as failed for good: Context() then doesn't try again.
std::string g_init_error;

// Kept apart from g_lib: Start holds g_lib while it waits for the new thread's sr_session_start,
// and a message logged there must not block on that lock.
std::mutex g_log_mu;
struct LogLine {
  // Running number, never reused, so a mark stays valid after older lines are dropped.
  uint64_t n;
  int level;  // SR_LOG_ERR .. SR_LOG_INFO
  std::string text;
};
std::deque<LogLine> g_log;  // the latest 200
uint64_t g_log_next = 0;

int OnLog(void*, int level, const char* format, va_list args) {
  if (level > SR_LOG_INFO) return SR_OK;
  char buf[512];
  // Cuts a message at 511 characters.
  vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_log.push_back({g_log_next++, level, buf});
  // With messages 0 to 200 received, number 0 goes and 1 to 200 stay.
  if (g_log.size() > 200) g_log.pop_front();
  return SR_OK;
}
}  // namespace

namespace sigrok_lib {

std::recursive_mutex& Lock() {
  return g_lib;
}

// The number the next message will get: after messages 0 to 4 the mark is 5, and LogSince(5)
// leaves those five out.
uint64_t LogMark() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_log_next;
}

std::vector<std::string> LogSince(uint64_t mark, bool problems_only) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  std::vector<std::string> out;
  // Messages from any thread count, and those already pushed out of the 200 are missing without
  // notice.
  for (const LogLine& l : g_log)
    if (l.n >= mark && (!problems_only || l.level <= SR_LOG_WARN)) out.push_back(l.text);
  return out;
}

sr_context* Context(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  if (!g_ctx && g_init_error.empty()) {
    // Set before sr_init so that messages from the start itself are kept too.
    sr_log_callback_set(OnLog, nullptr);
    sr_log_loglevel_set(SR_LOG_INFO);
    int r = sr_init(&g_ctx);
    if (r != SR_OK) {
      g_ctx = nullptr;
      g_init_error = std::string("libsigrok cannot start: ") + sr_strerror(r);
    }
  }
  if (!g_ctx && error) *error = g_init_error;
  return g_ctx;
}

}  // namespace sigrok_lib

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

bool Contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

}  // namespace

// The first matching cause wins, so a log with both "Permission denied" and "claim" is explained
// as missing permission, not as a busy device. Without a match and with quote_last false, `what`
// comes back unchanged; Start compares against that to add its own hint.
std::string SigrokExplain(const std::string& what, const std::vector<std::string>& log,
                          bool quote_last) {
  std::string all;
  // The newline keeps a phrase from matching across two messages.
  for (const auto& l : log) all += l + "\n";
  if (Contains(all, "LIBUSB_ERROR_ACCESS") || Contains(all, "Permission denied") ||
      Contains(all, "Access denied"))
    return what +
           ": not permitted to use the USB device. Install the Debian package libsigrok4 "
           "(its udev rules give the plugdev group access), add yourself to that group "
           "(sudo usermod -aG plugdev $USER), log in again and plug the device in again";
  if (Contains(all, "LIBUSB_ERROR_BUSY") || Contains(all, "claim") ||
      Contains(all, "already active") || Contains(all, "Device or resource busy"))
    return what + ": the device is busy; another program (PulseView, sigrok-cli) uses it";
  if (Contains(all, "Failed to locate") || Contains(all, "Failed to open resource") ||
      Contains(all, "Firmware upload failed") || Contains(all, "Unable to open firmware"))
    return what +
           ": the device's firmware is missing; install the Debian package "
           "sigrok-firmware-fx2lafw (FX2 boards) and plug the device in again";
  if (Contains(all, "LIBUSB_ERROR_NO_DEVICE") || Contains(all, "LIBUSB_ERROR_PIPE") ||
      Contains(all, "LIBUSB_ERROR_IO") || Contains(all, "No such device"))
    return what + ": the device was unplugged or stopped answering";
  // The library's last word on it, as the hint.
  for (auto it = log.rbegin(); quote_last && it != log.rend(); ++it) {
    if (it->empty()) continue;
    // "No reply.\n" is quoted as "(No reply)".
    return what + " (" + Trimmed(*it) + ")";
  }
  return what;
}

}  // namespace devices
