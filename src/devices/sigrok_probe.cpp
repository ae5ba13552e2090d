#include "devices/sigrok_probe.h"

#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>

#include "devices/sigrok_lib.h"
#include "rtl/text.h"

namespace devices {

// ---- The library: one context for the process, its messages kept instead of printed ----

namespace {
std::recursive_mutex g_lib;  // every libsigrok call outside an acquisition thread
sr_context* g_ctx = nullptr;
std::string g_init_error;

std::mutex g_log_mu;
struct LogLine {
  uint64_t n;
  int level;  // SR_LOG_ERR .. SR_LOG_INFO
  std::string text;
};
std::deque<LogLine> g_log;  // the latest 200
uint64_t g_log_next = 0;

int OnLog(void*, int level, const char* format, va_list args) {
  if (level > SR_LOG_INFO) return SR_OK;
  char buf[512];
  vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_log.push_back({g_log_next++, level, buf});
  if (g_log.size() > 200) g_log.pop_front();
  return SR_OK;
}
}  // namespace

namespace sigrok_lib {

std::recursive_mutex& Lock() {
  return g_lib;
}

uint64_t LogMark() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_log_next;
}

std::vector<std::string> LogSince(uint64_t mark, bool problems_only) {
  std::lock_guard<std::mutex> lock(g_log_mu);
  std::vector<std::string> out;
  for (const LogLine& l : g_log)
    if (l.n >= mark && (!problems_only || l.level <= SR_LOG_WARN)) out.push_back(l.text);
  return out;
}

sr_context* Context(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  if (!g_ctx && g_init_error.empty()) {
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

using sigrok_lib::LogMark;
using sigrok_lib::LogSince;
sr_context* Context() {
  return sigrok_lib::Context(nullptr);
}

bool DriverReady(sr_dev_driver* d) {
  // sr_driver_init may run more than once for a driver; keep the first result.
  static std::vector<std::pair<sr_dev_driver*, bool>> done;
  for (auto& [drv, ok] : done)
    if (drv == d) return ok;
  bool ok = sr_driver_init(g_ctx, d) == SR_OK;
  done.emplace_back(d, ok);
  return ok;
}

sr_dev_driver* FindDriver(const std::string& name) {
  sr_dev_driver** list = sr_driver_list(g_ctx);
  for (int i = 0; list && list[i]; i++)
    if (name == list[i]->name) return list[i];
  return nullptr;
}

bool DriverHasScanOption(sr_dev_driver* d, uint32_t key) {
  GArray* opts = sr_driver_scan_options_list(d);
  if (!opts) return false;
  bool found = false;
  for (guint i = 0; i < opts->len; i++)
    if (g_array_index(opts, uint32_t, i) == key) found = true;
  g_array_free(opts, TRUE);
  return found;
}

bool ParseUnsigned(const std::string& s, uint64_t& v) {
  if (s.empty()) return false;
  // Sizes and rates: "1m", "24MHz", "40000", as sigrok's tools take them.
  return sr_parse_sizestring(s.c_str(), &v) == SR_OK;
}

// The value of a KEY=VALUE as the GVariant the key wants; null with `error` set.
GVariant* OptionValue(const sr_key_info* info, const std::string& value, std::string& error) {
  char* end = nullptr;
  switch (info->datatype) {
    case SR_T_UINT64: {
      uint64_t v = 0;
      if (info->key == SR_CONF_LIMIT_MSEC) {
        v = sr_parse_timestring(value.c_str());
        if (v == 0) {
          uint64_t n = 0;
          if (ParseUnsigned(value, n)) v = n;
        }
        if (v != 0) return g_variant_new_uint64(v);
      } else if (ParseUnsigned(value, v)) {
        return g_variant_new_uint64(v);
      }
      break;
    }
    case SR_T_INT32: {
      long v = strtol(value.c_str(), &end, 10);
      if (!value.empty() && end && *end == 0) return g_variant_new_int32(static_cast<int32_t>(v));
      break;
    }
    case SR_T_FLOAT: {
      double v = strtod(value.c_str(), &end);
      if (!value.empty() && end && *end == 0) return g_variant_new_double(v);
      break;
    }
    case SR_T_BOOL:
      return g_variant_new_boolean(value.empty() ? TRUE : sr_parse_boolstring(value.c_str()));
    case SR_T_STRING:
      return g_variant_new_string(value.c_str());
    default:
      error = "the option " + std::string(info->id) + " cannot be set from the probe text";
      return nullptr;
  }
  error = "the option " + std::string(info->id) + " does not take the value \"" +
          rtl::Printable(value) + "\"";
  return nullptr;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

bool Contains(const std::string& s, const char* what) {
  return s.find(what) != std::string::npos;
}

std::string JoinNames(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& n : v) s += (s.empty() ? "" : " ") + n;
  return s;
}

constexpr const char* kListHint = "wavecap --list-probes lists the devices found";

}  // namespace

// ---- The seam ----

namespace {
SigrokSeam g_seam;
std::mutex g_hung_mu;
std::condition_variable g_hung_cv;
uint64_t g_releases = 0;  // ReleaseHungStops calls so far
}  // namespace

SigrokSeam& Seam() {
  return g_seam;
}

void ReleaseHungStops() {
  std::lock_guard<std::mutex> l(g_hung_mu);
  ++g_releases;
  g_hung_cv.notify_all();
}

std::string SigrokWaitText(int ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
  return buf;
}

// ---- Texts ----

bool ParseSigrokSelection(const std::string& text, SigrokSelection& sel, std::string& error) {
  sel = SigrokSelection{};
  const std::string prefix = kSigrokPrefix;
  if (text.compare(0, prefix.size(), prefix) != 0) {
    error = "a libsigrok probe is written sigrok:DRIVER[:KEY=VALUE]...";
    return false;
  }
  std::vector<std::string> parts;
  size_t start = prefix.size();
  while (true) {
    size_t colon = text.find(':', start);
    parts.push_back(
        text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  sel.driver = parts[0];
  // libsigrok takes names and values as UTF-8 text (GLib refuses anything else with a warning
  // of its own): other bytes are refused here, shown escaped.
  if (!rtl::IsUtf8(sel.driver)) {
    error = "the driver name \"" + rtl::Printable(sel.driver) + "\" in the probe text is not UTF-8";
    return false;
  }
  if (sel.driver.empty()) {
    error = "sigrok: wants a driver name, for example sigrok:fx2lafw or sigrok:demo";
    return false;
  }
  for (size_t i = 1; i < parts.size(); i++) {
    const std::string& p = parts[i];
    size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "\"" + rtl::Printable(p) + "\" in " + rtl::Printable(text) + " is not KEY=VALUE";
      return false;
    }
    std::string key = p.substr(0, eq), value = p.substr(eq + 1);
    if (!rtl::IsUtf8(key)) {
      error = "the option name \"" + rtl::Printable(key) + "\" in the probe text is not UTF-8";
      return false;
    }
    if (!rtl::IsUtf8(value)) {
      error = "the value of " + rtl::Printable(key) + ", \"" + rtl::Printable(value) +
              "\", is not UTF-8 text; libsigrok takes none other";
      return false;
    }
    if (key == "channels") {
      sel.channels.clear();
      size_t s = 0;
      while (true) {
        size_t comma = value.find(',', s);
        std::string name =
            value.substr(s, comma == std::string::npos ? std::string::npos : comma - s);
        if (name.empty()) {
          error = "channels= wants one to four channel names, for example channels=D0,D1,D2,D3";
          return false;
        }
        sel.channels.push_back(name);
        if (comma == std::string::npos) break;
        s = comma + 1;
      }
      if (sel.channels.size() > 4) {
        error = "channels= names " + std::to_string(sel.channels.size()) +
                " channels; wavecap shows four (CH1..CH4)";
        return false;
      }
    } else {
      sel.options.emplace_back(key, value);
    }
  }
  return true;
}

std::string SigrokExplain(const std::string& what, const std::vector<std::string>& log,
                          bool quote_last) {
  std::string all;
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
    return what + " (" + Trimmed(*it) + ")";
  }
  return what;
}

// ---- Scan ----

namespace {

std::string ChannelList(sr_dev_inst* sdi) {
  std::string s;
  int n = 0;
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
    auto* ch = static_cast<sr_channel*>(l->data);
    if (ch->type != SR_CHANNEL_LOGIC) continue;
    if (!s.empty()) s += ' ';
    s += ch->name;
    n++;
  }
  return std::to_string(n) + " logic channels" + (s.empty() ? "" : ": " + s);
}

std::string DeviceName(sr_dev_inst* sdi) {
  std::string s;
  for (const char* p : {sr_dev_inst_vendor_get(sdi), sr_dev_inst_model_get(sdi)}) {
    if (p && *p) s += (s.empty() ? "" : " ") + std::string(p);
  }
  return s.empty() ? std::string(sr_dev_inst_driver_get(sdi)->name) : s;
}

std::string ProbeTextFor(sr_dev_driver* d, sr_dev_inst* sdi) {
  std::string t = std::string(kSigrokPrefix) + d->name;
  const char* conn = sr_dev_inst_connid_get(sdi);
  if (conn && *conn && DriverHasScanOption(d, SR_CONF_CONN)) t += ":conn=" + std::string(conn);
  return t;
}

bool HasLogicChannel(sr_dev_inst* sdi) {
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next)
    if (static_cast<sr_channel*>(l->data)->type == SR_CHANNEL_LOGIC) return true;
  return false;
}

void FreeConfigList(GSList* opts) {
  for (GSList* l = opts; l; l = l->next) {
    auto* c = static_cast<sr_config*>(l->data);
    g_variant_unref(c->data);
    g_free(c);
  }
  g_slist_free(opts);
}

}  // namespace

std::vector<SigrokDeviceInfo> ScanSigrokDevices(std::string* error) {
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  std::vector<SigrokDeviceInfo> out;
  if (!Context()) {
    if (error) *error = g_init_error;
    return out;
  }
  sr_dev_driver** list = sr_driver_list(g_ctx);
  for (int i = 0; list && list[i]; i++) {
    sr_dev_driver* d = list[i];
    if (!DriverReady(d)) continue;
    GSList* devs = sr_driver_scan(d, nullptr);
    for (GSList* l = devs; l; l = l->next) {
      auto* sdi = static_cast<sr_dev_inst*>(l->data);
      if (!HasLogicChannel(sdi)) continue;  // meters, scopes without logic inputs
      out.push_back({ProbeTextFor(d, sdi), DeviceName(sdi) + ", " + ChannelList(sdi)});
    }
    g_slist_free(devs);
  }
  return out;
}

// ---- The device ----

std::unique_ptr<SigrokDevice> SigrokDevice::Open(const std::string& text, std::string& error,
                                                 bool* refused_text) {
  bool text_refused = false;
  if (refused_text == nullptr) refused_text = &text_refused;
  *refused_text = true;
  SigrokSelection sel;
  if (!ParseSigrokSelection(text, sel, error)) return nullptr;
  *refused_text = false;
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  if (!Context()) {
    error = g_init_error;
    return nullptr;
  }
  sr_dev_driver* d = FindDriver(sel.driver);
  if (!d) {
    *refused_text = true;
    error = "libsigrok has no driver named \"" + rtl::Printable(sel.driver) + "\"; " + kListHint;
    return nullptr;
  }
  uint64_t mark = LogMark();
  if (!DriverReady(d)) {
    error = SigrokExplain("The libsigrok driver " + sel.driver + " cannot start", LogSince(mark));
    return nullptr;
  }

  // Scan options to the scan; the rest is set once the device is open.
  GSList* scan_opts = nullptr;
  std::vector<std::pair<const sr_key_info*, GVariant*>> dev_opts;
  auto drop = [&]() {
    FreeConfigList(scan_opts);
    for (auto& [info, v] : dev_opts) g_variant_unref(v);
  };
  for (const auto& [key, value] : sel.options) {
    const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, key.c_str());
    if (!info) {
      drop();
      *refused_text = true;
      error = "libsigrok has no option named \"" + rtl::Printable(key) + "\" (in " +
              rtl::Printable(text) + ")";
      return nullptr;
    }
    std::string why;
    GVariant* v = OptionValue(info, value, why);
    if (!v) {
      drop();
      *refused_text = true;
      error = rtl::Printable(text) + ": " + why;
      return nullptr;
    }
    g_variant_ref_sink(v);
    if (DriverHasScanOption(d, info->key)) {
      auto* c = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
      c->key = info->key;
      c->data = v;
      scan_opts = g_slist_append(scan_opts, c);
    } else {
      dev_opts.emplace_back(info, v);
    }
  }

  GSList* devs = sr_driver_scan(d, scan_opts);
  FreeConfigList(scan_opts);
  scan_opts = nullptr;
  sr_dev_inst* sdi = nullptr;
  for (GSList* l = devs; l && !sdi; l = l->next)
    if (HasLogicChannel(static_cast<sr_dev_inst*>(l->data)))
      sdi = static_cast<sr_dev_inst*>(l->data);
  g_slist_free(devs);
  if (!sdi) {
    drop();
    std::vector<std::string> log = LogSince(mark);
    std::string msg =
        "No device found for " + rtl::Printable(text) + " (driver " + sel.driver + ")";
    std::string why = SigrokExplain(msg, log);
    // A known cause (firmware, permission) says more; otherwise the plain hint.
    bool known = why.find(": ", msg.size()) == msg.size();
    error = known ? why : msg + "; is it plugged in? " + kListHint;
    return nullptr;
  }

  std::unique_ptr<SigrokDevice> dev(new SigrokDevice());
  dev->text_ = text;
  dev->sdi_ = sdi;
  dev->name_ = DeviceName(sdi);
  if (sr_dev_open(sdi) != SR_OK) {
    drop();
    error = SigrokExplain("Cannot open " + dev->name_ + " (" + rtl::Printable(text) + ")",
                          LogSince(mark));
    return nullptr;
  }
  dev->open_ = true;

  for (auto& [info, v] : dev_opts) {
    dev->options_.emplace_back(info->key, g_variant_ref(v));
    if (info->key == SR_CONF_LIMIT_SAMPLES) dev->user_samples_ = g_variant_get_uint64(v);
    if (info->key == SR_CONF_LIMIT_MSEC) dev->user_msec_ = g_variant_get_uint64(v);
  }
  drop();
  std::string failed, values;
  if (!dev->ApplyOptions(failed, values)) {
    *refused_text = true;
    error = dev->name_ + " does not take " + failed + " (" + rtl::Printable(text) + ")" + values;
    return nullptr;  // the destructor closes the device
  }

  // CH1..CH4: the named channels, or the first four logic channels.
  std::vector<sr_channel*> logic;
  std::vector<std::string> names;
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
    auto* ch = static_cast<sr_channel*>(l->data);
    if (ch->type == SR_CHANNEL_LOGIC) {
      logic.push_back(ch);
      names.push_back(ch->name);
    }
  }
  std::vector<sr_channel*> chosen;
  if (sel.channels.empty()) {
    for (size_t i = 0; i < logic.size() && i < 4; i++) chosen.push_back(logic[i]);
  } else {
    for (const auto& want : sel.channels) {
      sr_channel* found = nullptr;
      for (sr_channel* ch : logic)
        if (want == ch->name) found = ch;
      if (!found) {
        *refused_text = true;
        error = dev->name_ + " has no logic channel " + rtl::Printable(want) +
                " (its channels: " + JoinNames(names) + ")";
        return nullptr;
      }
      chosen.push_back(found);
    }
  }
  // The logic channels up to the highest chosen one run, the others and every analog channel
  // are off: fewer channels allow the higher rates on many devices, and no driver then has to
  // pack the samples of enabled channels above disabled ones (the demo driver moves them down).
  int top = -1;
  for (sr_channel* ch : chosen) top = std::max(top, ch->index);
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next) {
    auto* ch = static_cast<sr_channel*>(l->data);
    bool on = ch->type == SR_CHANNEL_LOGIC && ch->index <= top;
    sr_dev_channel_enable(ch, on ? TRUE : FALSE);
  }
  for (size_t i = 0; i < chosen.size(); i++) {
    dev->lanes_[i].byte = static_cast<unsigned>(chosen[i]->index) / 8;
    dev->lanes_[i].mask = static_cast<uint8_t>(1u << (chosen[i]->index % 8));
    dev->channel_names_.push_back(chosen[i]->name);
  }

  // The rates, and the one the device is at now.
  GVariant* gv = nullptr;
  if (sr_config_list(d, sdi, nullptr, SR_CONF_SAMPLERATE, &gv) == SR_OK && gv) {
    GVariant* arr = nullptr;
    gsize n = 0;
    if ((arr = g_variant_lookup_value(gv, "samplerates", G_VARIANT_TYPE("at")))) {
      const auto* r = static_cast<const uint64_t*>(g_variant_get_fixed_array(arr, &n, 8));
      dev->rates_.list.assign(r, r + n);
      std::sort(dev->rates_.list.begin(), dev->rates_.list.end());
      g_variant_unref(arr);
    } else if ((arr = g_variant_lookup_value(gv, "samplerate-steps", G_VARIANT_TYPE("at")))) {
      const auto* r = static_cast<const uint64_t*>(g_variant_get_fixed_array(arr, &n, 8));
      if (n >= 3) {
        dev->rates_.min = r[0];
        dev->rates_.max = r[1];
        dev->rates_.step = r[2] ? r[2] : 1;
      }
      g_variant_unref(arr);
    }
    g_variant_unref(gv);
  }
  if (dev->rates_.empty()) {
    error = dev->name_ + " does not tell its sample rates; wavecap cannot time a capture on it";
    return nullptr;
  }
  gv = nullptr;
  if (sr_config_get(d, sdi, nullptr, SR_CONF_SAMPLERATE, &gv) == SR_OK && gv) {
    dev->rate_ = g_variant_get_uint64(gv);
    g_variant_unref(gv);
  }
  if (!dev->rates_.Has(dev->rate_)) dev->rate_ = dev->rates_.Fastest();
  error.clear();
  return dev;
}

namespace {

// The values a string option of the device takes, as the device lists them for itself and for
// each channel group ("Logic: sigrok random ...; Analog: square sine ..."); empty when it lists
// none or `value` is among them (the value is not what it refused then).
std::string ListedValues(sr_dev_inst* sdi, uint32_t key, const std::string& value) {
  sr_dev_driver* d = sr_dev_inst_driver_get(sdi);
  std::vector<std::pair<std::string, std::string>> lists;  // group name ("": none), values
  bool listed = false;
  auto add = [&](const sr_channel_group* cg) {
    GVariant* gv = nullptr;
    if (sr_config_list(d, sdi, cg, key, &gv) != SR_OK || !gv) return;
    if (g_variant_is_of_type(gv, G_VARIANT_TYPE_STRING_ARRAY)) {
      std::string values;
      gsize n = 0;
      const gchar** v = g_variant_get_strv(gv, &n);
      for (gsize i = 0; i < n; i++) {
        values += (values.empty() ? "" : " ") + std::string(v[i]);
        listed = listed || value == v[i];
      }
      g_free(v);
      if (!values.empty()) {
        // Groups with the same values are named together ("A0, A1: square sine ...").
        auto same = std::find_if(lists.begin(), lists.end(),
                                 [&](const auto& l) { return l.second == values; });
        const std::string name = cg ? cg->name : "";
        if (same == lists.end())
          lists.emplace_back(name, values);
        else if (!name.empty())
          same->first += (same->first.empty() ? "" : ", ") + name;
      }
    }
    g_variant_unref(gv);
  };
  add(nullptr);
  for (GSList* g = sr_dev_inst_channel_groups_get(sdi); g; g = g->next)
    add(static_cast<const sr_channel_group*>(g->data));
  if (listed || lists.empty()) return "";
  std::string s;
  for (const auto& [group, values] : lists) {
    if (!s.empty()) s += "; ";
    s += (group.empty() || lists.size() == 1 ? "" : group + ": ") + values;
  }
  return s;
}

}  // namespace

bool SigrokDevice::ApplyOptions(std::string& failed, std::string& values) {
  for (auto& [key, p] : options_) {
    auto* v = static_cast<GVariant*>(p);
    int r = sr_config_set(sdi_, nullptr, key, v);
    // Some options belong to a channel group (the demo's pattern): try the groups.
    for (GSList* g = sr_dev_inst_channel_groups_get(sdi_); g && r != SR_OK; g = g->next)
      r = sr_config_set(sdi_, static_cast<sr_channel_group*>(g->data), key, v);
    if (r != SR_OK) {
      const sr_key_info* info = sr_key_info_get(SR_KEY_CONFIG, key);
      const std::string name = info ? info->id : std::to_string(key);
      failed = "the option " + name;
      values.clear();
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
        const std::string value = g_variant_get_string(v, nullptr);
        const std::string listed = ListedValues(sdi_, key, value);
        if (!listed.empty()) {
          failed = "the value \"" + rtl::Printable(value) + "\" for " + name;
          values = ". Its values for " + name + ": " + listed;
        }
      }
      return false;
    }
  }
  return true;
}

SigrokDevice::~SigrokDevice() {
  Stop();
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  for (auto& [key, v] : options_) g_variant_unref(static_cast<GVariant*>(v));
  // A run that did not stop keeps the device open: its thread still uses it.
  if (open_ && !abandoned_) sr_dev_close(sdi_);
  // The instance stays with its driver (libsigrok frees it at the next scan or at exit).
}

bool SigrokDevice::SetRate(uint64_t hz, std::string& error) {
  if (abandoned_) {
    error = AbandonedText();
    return false;
  }
  if (running()) {
    error = "the rate cannot change while the device samples";
    return false;
  }
  if (!rates_.Has(hz)) {
    error = name_ + " has no sample rate of " + SigrokRateText(hz) +
            " (its rates: " + rates_.Describe() + ")";
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  uint64_t mark = LogMark();
  if (sr_config_set(sdi_, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(hz)) != SR_OK) {
    error = SigrokExplain(name_ + " refused the sample rate " + SigrokRateText(hz), LogSince(mark));
    return false;
  }
  rate_ = hz;
  return true;
}

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// How many stop waits a device that goes on sending after a stop is given.
constexpr int kStopSendingRounds = 6;
}  // namespace

struct SigrokDevice::Run {
  std::string name;
  Lane lanes[4];
  Sink sink;
  uint64_t limit = 0;
  sr_session* session = nullptr;
  std::vector<uint8_t> chunk;
  std::atomic<bool> running{true};
  std::atomic<bool> stop_wanted{false};
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint8_t> latest{SigrokPortByte(0)};
  uint64_t rate = 0;
  // The steady clock at the start and at each sample that came since (Flowing).
  std::atomic<int64_t> last_sample_ns{0};
  // The steady clock at the device's latest packet, stopping or not: a stop waits as long as
  // the device goes on working towards its end.
  std::atomic<int64_t> last_packet_ns{0};
  // The demo driver makes, in one round, every sample of the time since its last round. At a
  // rate the host cannot generate in real time each round is longer than the one before, and a
  // stop waits for the round under way to end: its sample limit, moved on ahead of the samples
  // received, keeps each round to about kRoundNs of the host's work (a loaded host may
  // take several times that).
  sr_dev_inst* sdi = nullptr;
  bool paced = false;
  uint64_t user_limit = 0;  // a limit_samples the probe text gave (0: none)
  uint64_t received = 0;    // logic samples the driver sent
  uint64_t limit_set = 0;   // the sample limit the driver has now
  int64_t burst_start_ns = 0, burst_last_ns = 0;
  uint64_t burst_samples = 0;
  double per_ns = 0;          // samples the host made per ns in the latest round (0: not known yet)
  bool drop_samples = false;  // the seam's faults, as they were at the start
  bool stop_hangs = false;
  uint64_t releases = 0;  // ReleaseHungStops calls before the start
  std::mutex sink_mu;     // held while the sink runs: after Stop it is never called again
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool stopped_by_us = false;
  bool abandoned = false;  // its device gave up waiting for it: the thread cleans up
  std::string error;

  void Deliver(const uint8_t* data, uint64_t count, unsigned width) {
    std::lock_guard<std::mutex> hold(sink_mu);
    if (stop_wanted.load(std::memory_order_relaxed) || drop_samples) return;
    last_sample_ns.store(SteadyNs(), std::memory_order_relaxed);
    const uint64_t done = delivered.load(std::memory_order_relaxed);
    if (limit != 0) count = std::min<uint64_t>(count, limit - done);
    if (count == 0) return;
    chunk.resize(count);
    for (uint64_t i = 0; i < count; i++) {
      const uint8_t* s = data + i * width;
      unsigned high = 0;
      for (int c = 0; c < 4; c++) {
        const Lane& ln = lanes[c];
        if (ln.mask != 0 && ln.byte < width && (s[ln.byte] & ln.mask)) high |= 1u << c;
      }
      chunk[i] = SigrokPortByte(high);
    }
    latest.store(chunk[count - 1], std::memory_order_relaxed);
    delivered.store(done + count, std::memory_order_release);
    const bool more = sink ? sink(chunk.data(), count) : true;
    if (!more || (limit != 0 && done + count >= limit)) {
      {
        std::lock_guard<std::mutex> l(mu);
        stopped_by_us = true;
      }
      stop_wanted.store(true);
      sr_session_stop(session);
    }
  }

  static constexpr int64_t kRoundNs = 25'000'000;
  static constexpr uint64_t kLeastWindow = uint64_t{1} << 16;
  static constexpr uint64_t kFirstWindow = uint64_t{1} << 18;

  // The samples one round may make: what the host made in kRoundNs, at most a quarter second of
  // the rate (more than the driver's rounds need to keep up where the host can).
  uint64_t Window() const {
    const uint64_t most = std::max(kLeastWindow, rate / 4);
    if (per_ns <= 0) return std::min(kFirstWindow, most);
    const double w = per_ns * static_cast<double>(kRoundNs);
    return std::clamp(static_cast<uint64_t>(std::min(w, 1e18)), kLeastWindow, most);
  }

  // The driver's sample limit for a run that has received `received` samples.
  uint64_t NextLimit() const {
    const uint64_t next = received + Window();
    return user_limit != 0 ? std::min(next, user_limit) : next;
  }

  // Called on the acquisition thread with each logic packet of `count` samples.
  void Pace(uint64_t count) {
    const int64_t now = SteadyNs();
    last_packet_ns.store(now, std::memory_order_relaxed);
    received += count;
    if (!paced) return;
    // A round's packets follow each other closely; a gap starts the next round.
    if (now - burst_last_ns > 2'000'000) {
      burst_start_ns = now;
      burst_samples = 0;
    } else {
      burst_samples += count;
      if (now - burst_start_ns > 1'000'000)
        per_ns = static_cast<double>(burst_samples) / static_cast<double>(now - burst_start_ns);
    }
    burst_last_ns = now;
    if (limit_set > received && limit_set - received >= Window() / 2) return;
    const uint64_t next = NextLimit();
    if (next == limit_set) return;
    limit_set = next;
    sr_config_set(sdi, nullptr, SR_CONF_LIMIT_SAMPLES, g_variant_new_uint64(next));
  }

  void Finish(const std::string& why) {
    std::lock_guard<std::mutex> l(mu);
    if (!why.empty() && error.empty()) error = why;
    ended = true;
    running.store(false, std::memory_order_release);
    cv.notify_all();
  }

  // Leaves a run that has not ended to its thread, with `why` as its error; false when it has
  // ended after all.
  bool Abandon(const std::string& why) {
    std::lock_guard<std::mutex> l(mu);
    if (ended) return false;
    abandoned = true;
    if (error.empty()) error = why;
    return true;
  }
  bool Abandoned() {
    std::lock_guard<std::mutex> l(mu);
    return abandoned;
  }

  bool Wait(int timeout_ms) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [this] { return ended; });
  }
};

bool SigrokDevice::Start(uint64_t limit, Sink sink, std::string& error) {
  Join();  // a finished acquisition's thread
  if (abandoned_) {
    error = AbandonedText();
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(g_lib);
  uint64_t mark = LogMark();
  // The limit goes to the device where it takes one; the count below holds it in any case.
  GVariant* lim = g_variant_new_uint64(limit);
  g_variant_ref_sink(lim);
  if (sr_dev_has_option(sdi_, SR_CONF_LIMIT_SAMPLES))
    sr_config_set(sdi_, nullptr, SR_CONF_LIMIT_SAMPLES, lim);
  g_variant_unref(lim);
  if (sr_dev_has_option(sdi_, SR_CONF_CONTINUOUS)) {
    GVariant* on = g_variant_new_boolean(limit == 0 ? TRUE : FALSE);
    g_variant_ref_sink(on);
    sr_config_set(sdi_, nullptr, SR_CONF_CONTINUOUS, on);
    g_variant_unref(on);
  }
  std::string failed, values;
  if (!ApplyOptions(failed, values)) {
    error = name_ + " does not take " + failed + values;
    return false;
  }
  auto run = std::make_shared<Run>();
  run->name = name_;
  run->rate = rate_;
  run->sdi = sdi_;
  // The demo driver is paced (Run::Pace) unless the probe text gave it a time limit, which a
  // sample limit would replace.
  run->paced = std::string(sr_dev_inst_driver_get(sdi_)->name) == "demo" && user_msec_ == 0;
  if (run->paced) {
    run->user_limit = user_samples_;
    if (limit != 0 && (run->user_limit == 0 || limit < run->user_limit)) run->user_limit = limit;
    run->limit_set = run->NextLimit();
    GVariant* first = g_variant_new_uint64(run->limit_set);
    g_variant_ref_sink(first);
    sr_config_set(sdi_, nullptr, SR_CONF_LIMIT_SAMPLES, first);
    g_variant_unref(first);
  }
  for (int c = 0; c < 4; c++) run->lanes[c] = lanes_[c];
  run->sink = std::move(sink);
  run->limit = limit;
  run->last_sample_ns.store(SteadyNs());
  run->last_packet_ns.store(SteadyNs());
  run->drop_samples = g_seam.no_samples;
  run->stop_hangs = g_seam.stop_hangs;
  {
    std::lock_guard<std::mutex> l(g_hung_mu);
    run->releases = g_releases;
  }
  if (sr_session_new(g_ctx, &run->session) != SR_OK) {
    error = "libsigrok cannot make a session";
    return false;
  }
  sr_session_dev_add(run->session, sdi_);
  sr_session_datafeed_callback_add(run->session, &SigrokDevice::OnPacket, run.get());
  run_ = run;

  auto started = std::make_shared<std::promise<int>>();
  std::future<int> started_f = started->get_future();
  thread_ = std::thread([run, started, mark]() {
    int r = sr_session_start(run->session);
    started->set_value(r);
    if (r == SR_OK) sr_session_run(run->session);
    if (run->stop_hangs) {
      // The seam's driver whose end does not come back.
      std::unique_lock<std::mutex> l(g_hung_mu);
      g_hung_cv.wait(l, [&run] { return g_releases != run->releases; });
    }
    std::string why;
    {
      std::lock_guard<std::mutex> l(run->mu);
      const uint64_t got = run->delivered.load();
      const bool short_run = !run->stopped_by_us && run->limit != 0 && got < run->limit;
      const bool continuous_ended = !run->stopped_by_us && run->limit == 0;
      if (r == SR_OK && (short_run || continuous_ended)) {
        std::string what = run->name + " stopped sending after " + std::to_string(got) +
                           (run->limit ? " of " + std::to_string(run->limit) : std::string()) +
                           " samples";
        why = SigrokExplain(what, LogSince(mark), false);
        if (why == what) why += ": was it unplugged, or did it end its run by itself?";
      }
    }
    run->Finish(why);
    // A run that its device gave up on ends its session itself.
    if (run->Abandoned()) {
      std::lock_guard<std::recursive_mutex> lock(g_lib);
      sr_session_destroy(run->session);
      run->session = nullptr;
    }
  });
  if (started_f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The library did not even start: the thread is left to end on its own.
    error = SigrokExplain(name_ + " did not start sampling within 10 s", LogSince(mark));
    if (run->Abandon("")) {
      thread_.detach();
      abandoned_ = true;
    } else {
      Join();
    }
    return false;
  }
  int r = started_f.get();
  if (r != SR_OK) {
    thread_.join();
    sr_session_destroy(run->session);
    run->session = nullptr;
    error = SigrokExplain(name_ + " cannot start sampling", LogSince(mark));
    return false;
  }
  return true;
}

void SigrokDevice::OnPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* p) {
  auto* run = static_cast<Run*>(p);
  if (packet->type != SR_DF_LOGIC) {
    run->last_packet_ns.store(SteadyNs(), std::memory_order_relaxed);
  } else {
    const auto* logic = static_cast<const sr_datafeed_logic*>(packet->payload);
    run->Pace(logic->unitsize > 0 ? logic->length / logic->unitsize : 0);
    if (logic->unitsize > 0)
      run->Deliver(static_cast<const uint8_t*>(logic->data), logic->length / logic->unitsize,
                   logic->unitsize);
  }
}

bool SigrokDevice::running() const {
  return run_ && run_->running.load(std::memory_order_acquire);
}

uint64_t SigrokDevice::delivered() const {
  return run_ ? run_->delivered.load(std::memory_order_acquire) : 0;
}

uint8_t SigrokDevice::latest() const {
  return run_ ? run_->latest.load(std::memory_order_relaxed) : SigrokPortByte(0);
}

bool SigrokDevice::Wait(int timeout_ms) {
  return !run_ || run_->Wait(timeout_ms);
}

void SigrokDevice::Stop() {
  if (!thread_.joinable() || !run_) return;
  {
    std::lock_guard<std::mutex> l(run_->mu);
    if (!run_->ended) run_->stopped_by_us = true;
  }
  run_->stop_wanted.store(true);
  // From here on the sink is not called: a call under way ends first.
  { std::lock_guard<std::mutex> hold(run_->sink_mu); }
  if (run_->session) sr_session_stop(run_->session);
  // The device is given as long as it goes on sending (it works towards its end, however
  // slowly a loaded host lets it): it does not stop when neither its end nor any packet comes
  // for the stop wait, or when it sends on for kStopSendingRounds of them.
  const int64_t asked = SteadyNs();
  const int64_t quiet_most = int64_t{g_seam.stop_wait_ms} * 1'000'000;
  const int slice_ms = std::clamp(g_seam.stop_wait_ms / 10, 1, 50);
  std::string why;
  while (!run_->Wait(slice_ms)) {
    const int64_t now = SteadyNs();
    const int64_t heard = std::max(asked, run_->last_packet_ns.load(std::memory_order_relaxed));
    if (now - heard > quiet_most) {
      why = name_ + " did not stop within " + SigrokWaitText(g_seam.stop_wait_ms) +
            "; unplug it and start wavecap again";
    } else if (now - asked > quiet_most * kStopSendingRounds) {
      why = name_ + " went on sending for " +
            SigrokWaitText(g_seam.stop_wait_ms * kStopSendingRounds) +
            " after it was asked to stop; unplug it and start wavecap again";
    } else {
      continue;
    }
    if (!run_->Abandon(why)) break;  // it ended after all
    // The driver did not come back: its thread keeps the run (and the device) for itself.
    thread_.detach();
    abandoned_ = true;
    return;
  }
  Join();
}

void SigrokDevice::Join() {
  if (thread_.joinable()) thread_.join();
  if (run_ && run_->session && !abandoned_) {
    std::lock_guard<std::recursive_mutex> lock(g_lib);
    sr_session_destroy(run_->session);
    run_->session = nullptr;
  }
}

std::string SigrokDevice::AbandonedText() const {
  return name_ + " did not stop its last run; unplug it and start wavecap again";
}

bool SigrokDevice::Flowing() const {
  if (!running()) return true;
  Run& run = *run_;
  const double periods_ms = run.rate ? 16e3 / static_cast<double>(run.rate) : 0;
  const double quiet_ms =
      static_cast<double>(SteadyNs() - run.last_sample_ns.load(std::memory_order_relaxed)) / 1e6;
  if (quiet_ms <= g_seam.sample_wait_ms + periods_ms) return true;
  std::lock_guard<std::mutex> l(run.mu);
  if (run.error.empty())
    run.error = name_ + " sent no samples for " + SigrokWaitText(g_seam.sample_wait_ms) +
                "; was it unplugged?";
  return false;
}

std::string SigrokDevice::run_error() const {
  if (!run_) return "";
  std::lock_guard<std::mutex> l(run_->mu);
  return run_->error;
}

bool SigrokDevice::Capture(uint64_t count, std::vector<uint8_t>& out, std::string& error,
                           int timeout_ms) {
  out.clear();
  if (count == 0) return true;
  out.reserve(count);
  if (timeout_ms <= 0) {
    double secs = static_cast<double>(count) / static_cast<double>(rate_ ? rate_ : 1);
    timeout_ms = static_cast<int>(std::min(secs * 1000.0, 3.6e6)) + 5000;
  }
  auto sink = [&out](const uint8_t* b, size_t n) {
    out.insert(out.end(), b, b + n);
    return true;
  };
  if (!Start(count, sink, error)) return false;
  bool ended = Wait(timeout_ms);
  if (!ended) {
    Stop();
    error = name_ + " sent " + std::to_string(out.size()) + " of " + std::to_string(count) +
            " samples in " + std::to_string(timeout_ms / 1000) + " s; the capture was given up";
    return false;
  }
  Join();
  if (out.size() < count) {
    error = run_error();
    if (error.empty())
      error = name_ + " stopped sending after " + std::to_string(out.size()) + " of " +
              std::to_string(count) + " samples";
    return false;
  }
  return true;
}

}  // namespace devices
