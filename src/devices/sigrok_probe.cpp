// The device: the probe text's selection, the scan, opening the device the text selects with
// its options, its channels and its rates. The acquisitions are in sigrok_acquisition.cpp, the
// library's context and messages in sigrok_lib.cpp.
#include "devices/sigrok_probe.h"

#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <cstdlib>

#include "devices/sigrok_lib.h"
#include "rtl/text.h"

namespace devices {

namespace {

using sigrok_lib::LogMark;
using sigrok_lib::LogSince;
sr_context* Context(std::string* error = nullptr) {
  return sigrok_lib::Context(error);
}

bool DriverReady(sr_dev_driver* d) {
  // sr_driver_init may run more than once for a driver; keep the first result.
  static std::vector<std::pair<sr_dev_driver*, bool>> done;
  for (auto& [drv, ok] : done)
    if (drv == d) return ok;
  bool ok = sr_driver_init(Context(), d) == SR_OK;
  done.emplace_back(d, ok);
  return ok;
}

sr_dev_driver* FindDriver(const std::string& name) {
  sr_dev_driver** list = sr_driver_list(Context());
  for (int i = 0; list && list[i]; i++)
    if (name == list[i]->name) return list[i];
  return nullptr;
}

// Decides whether a key belongs to the scan or to the opened device; Open sorts its options by
// this.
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

std::string JoinNames(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& n : v) s += (s.empty() ? "" : " ") + n;
  return s;
}

constexpr const char* kListHint = "wavecap --list-probes lists the devices found";

}  // namespace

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

// ---- Scan ----

namespace {

// Gives for example "2 logic channels: D0 D1". Analog channels are neither counted nor named.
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
  // Either string may be null or empty; when both are, the driver's name stands in.
  for (const char* p : {sr_dev_inst_vendor_get(sdi), sr_dev_inst_model_get(sdi)}) {
    if (p && *p) s += (s.empty() ? "" : " ") + std::string(p);
  }
  return s.empty() ? std::string(sr_dev_inst_driver_get(sdi)->name) : s;
}

std::string ProbeTextFor(sr_dev_driver* d, sr_dev_inst* sdi) {
  std::string t = std::string(kSigrokPrefix) + d->name;
  const char* conn = sr_dev_inst_connid_get(sdi);
  // The connection is added only where the driver's scan accepts it, so that the text can be given
  // back to Open and finds this very device.
  if (conn && *conn && DriverHasScanOption(d, SR_CONF_CONN)) t += ":conn=" + std::string(conn);
  return t;
}

bool HasLogicChannel(sr_dev_inst* sdi) {
  for (GSList* l = sr_dev_inst_channels_get(sdi); l; l = l->next)
    if (static_cast<sr_channel*>(l->data)->type == SR_CHANNEL_LOGIC) return true;
  return false;
}

// The list owns one reference to each value, so this releases the values along with the entries.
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
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  std::vector<SigrokDeviceInfo> out;
  sr_context* ctx = Context(error);
  if (!ctx) return out;
  sr_dev_driver** list = sr_driver_list(ctx);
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
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  if (!Context(&error)) return nullptr;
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
    dev->lanes_.Set(static_cast<int>(i), chosen[i]->index);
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
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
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
  std::lock_guard<std::recursive_mutex> lock(sigrok_lib::Lock());
  uint64_t mark = LogMark();
  if (sr_config_set(sdi_, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(hz)) != SR_OK) {
    error = SigrokExplain(name_ + " refused the sample rate " + SigrokRateText(hz), LogSince(mark));
    return false;
  }
  rate_ = hz;
  return true;
}

}  // namespace devices
