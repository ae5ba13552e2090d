// The decoder module (wavecap-decode.so): decoding with libsigrokdecode and its embedded Python,
// given to the program as the table of decode/decoder_library.h.
#include "decode/decoder_library.h"

// Python's header comes before the system's, as it asks.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>
#include <glib.h>
#include <libsigrokdecode/libsigrokdecode.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "formats/capture_content.h"
#include "formats/vcd_export.h"
#include "rtl/text.h"

namespace decode {

namespace {

// What the library logs while we run it: its errors become our messages, nothing is printed.
struct LibraryLog {
  std::mutex lock;
  std::vector<std::string> errors;
};
LibraryLog g_log;

int TakeLog(void*, int level, const char* format, va_list args) {
  if (level > SRD_LOG_ERR) return SRD_OK;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.errors.emplace_back(text);
  return SRD_OK;
}

void ClearLog() {
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.errors.clear();
}

// One line of what the library or Python said: the first line of a message (an exception's
// "Type: ...: reason"), with the traceback that may follow it (in the same message or in a
// message of its own) left out, outside bytes escaped.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return rtl::Printable(line);
}
bool IsTraceback(const std::string& text) {
  return text.rfind("Traceback", 0) == 0 || text.rfind("  File ", 0) == 0;
}

// The library's last error lines, one line each, joined, for a message.
std::string LoggedErrors() {
  std::lock_guard<std::mutex> hold(g_log.lock);
  std::string all;
  for (const std::string& e : g_log.errors) {
    if (IsTraceback(e)) continue;
    const std::string line = FirstLine(e);
    if (line.empty()) continue;
    all += (all.empty() ? "" : "; ") + line;
  }
  return all;
}

// What the decoders' Python writes to sys.stdout and sys.stderr (a print() of a decoder, a
// traceback Python prints itself) goes to a sink instead of the program's own streams, which
// hold the annotations and the messages; the sink keeps only the last line that is not part
// of a traceback, as the reason of an error that has no other.
constexpr const char* kPythonSink = R"(
import sys
class _WavecapSink:
    last = ''
    def write(self, text):
        for line in str(text).splitlines():
            if line.strip() and not line.startswith((' ', 'Traceback')):
                _WavecapSink.last = line.strip()[:500]
        return len(text)
    def flush(self):
        pass
sys.stdout = sys.stderr = _WavecapSink()
)";

void ClearPythonOutput() {
  const PyGILState_STATE gil = PyGILState_Ensure();
  PyRun_SimpleString("import sys\nif hasattr(sys.stderr, 'last'): type(sys.stderr).last = ''\n");
  PyGILState_Release(gil);
}

// The last line Python wrote since ClearPythonOutput, or "".
std::string PythonOutput() {
  std::string text;
  const PyGILState_STATE gil = PyGILState_Ensure();
  if (PyObject* err = PySys_GetObject("stderr"))  // borrowed
    if (PyObject* last = PyObject_GetAttrString(err, "last")) {
      if (const char* t = PyUnicode_Check(last) ? PyUnicode_AsUTF8(last) : nullptr) text = t;
      Py_DECREF(last);
    }
  PyErr_Clear();
  PyGILState_Release(gil);
  return FirstLine(text);
}

// libsigrokdecode (and the Python it embeds) is started once, on first use, and stays until
// the process ends: Python's finalisation waits for the thread that started it, which may be
// a program thread of a host that has ended. Python takes over SIGINT when it starts; the
// program's own handling is put back.
bool StartLibrary(std::string& error) {
  static int state = 0;  // 0 not tried, 1 running, -1 failed
  if (state == 0) {
    // Python's extension modules take the interpreter's symbols from the global scope, and
    // this module, with the libpython it links, was opened into a scope of its own.
    Dl_info python{};
    if (dladdr(reinterpret_cast<void*>(&Py_IsInitialized), &python) && python.dli_fname)
      dlopen(python.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
    srd_log_callback_set(TakeLog, nullptr);
    struct sigaction old_int {};
    sigaction(SIGINT, nullptr, &old_int);
    state = srd_init(nullptr) == SRD_OK ? 1 : -1;
    sigaction(SIGINT, &old_int, nullptr);
    if (state == 1) {
      const PyGILState_STATE gil = PyGILState_Ensure();
      PyRun_SimpleString(kPythonSink);
      PyGILState_Release(gil);
    }
  }
  if (state != 1) error = "the protocol decoders (libsigrokdecode) cannot be started";
  return state == 1;
}

std::string VariantText(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return std::to_string(g_variant_get_int64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
    char t[64];
    std::snprintf(t, sizeof t, "%g", g_variant_get_double(v));
    return t;
  }
  gchar* p = g_variant_print(v, FALSE);
  std::string s = p;
  g_free(p);
  return s;
}

DecoderInfo InfoOf(const srd_decoder* d) {
  DecoderInfo info;
  info.id = d->id;
  info.name = d->name;
  info.longname = d->longname;
  info.desc = d->desc;
  for (const GSList* l = d->inputs; l; l = l->next)
    info.inputs.emplace_back(static_cast<const char*>(l->data));
  for (const GSList* l = d->outputs; l; l = l->next)
    info.outputs.emplace_back(static_cast<const char*>(l->data));
  for (int pass = 0; pass < 2; ++pass)
    for (const GSList* l = pass == 0 ? d->channels : d->opt_channels; l; l = l->next) {
      const auto* c = static_cast<const srd_channel*>(l->data);
      info.channels.push_back({c->id, c->name, c->desc, pass == 1});
    }
  for (const GSList* l = d->options; l; l = l->next) {
    const auto* o = static_cast<const srd_decoder_option*>(l->data);
    DecoderOption opt;
    opt.id = o->id;
    opt.desc = o->desc;
    opt.default_text = VariantText(o->def);
    opt.type = g_variant_is_of_type(o->def, G_VARIANT_TYPE_INT64)    ? 'i'
               : g_variant_is_of_type(o->def, G_VARIANT_TYPE_DOUBLE) ? 'd'
                                                                     : 's';
    for (const GSList* v = o->values; v; v = v->next)
      opt.values.push_back(VariantText(static_cast<GVariant*>(v->data)));
    info.options.push_back(std::move(opt));
  }
  for (const GSList* l = d->annotations; l; l = l->next) {
    char** ann = static_cast<char**>(l->data);
    info.classes.push_back({ann[0] ? ann[0] : "", ann[0] && ann[1] ? ann[1] : ""});
  }
  for (const GSList* l = d->annotation_rows; l; l = l->next) {
    const auto* r = static_cast<const srd_decoder_annotation_row*>(l->data);
    AnnotationRow row{r->id ? r->id : "", r->desc ? r->desc : "", {}};
    for (const GSList* k = r->ann_classes; k; k = k->next) {
      const size_t index = static_cast<size_t>(GPOINTER_TO_INT(k->data));
      if (index < info.classes.size()) row.classes.push_back(info.classes[index].id);
    }
    info.rows.push_back(std::move(row));
  }
  return info;
}

// The loaded decoder of an id, loading it when needed; null with a sentence when there is none.
const srd_decoder* LoadDecoder(const std::string& id, std::string& error) {
  if (!StartLibrary(error)) return nullptr;
  bool plain = !id.empty();
  for (char ch : id) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
  if (plain) {
    if (const srd_decoder* d = srd_decoder_get_by_id(id.c_str())) return d;
    ClearLog();
    if (srd_decoder_load(id.c_str()) == SRD_OK)
      if (const srd_decoder* d = srd_decoder_get_by_id(id.c_str())) return d;
  }
  error = "unknown decoder \"" + rtl::Printable(id) + "\" (wavecap --list-decoders lists them)";
  return nullptr;
}

const DecoderChannel* ChannelOf(const DecoderInfo& info, const std::string& key) {
  for (const DecoderChannel& c : info.channels)
    if (c.id == key) return &c;
  return nullptr;
}
const DecoderOption* OptionOf(const DecoderInfo& info, const std::string& key) {
  for (const DecoderOption& o : info.options)
    if (o.id == key) return &o;
  return nullptr;
}

// CH1..CH4 (any case) as 0..3, else -1.
int OurChannel(const std::string& name) {
  if (name.size() != 3 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'H' && name[1] != 'h'))
    return -1;
  return name[2] >= '1' && name[2] <= '4' ? name[2] - '1' : -1;
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Whether a value is one of the option's listed values (numbers compared as numbers).
bool Listed(const DecoderOption& o, const std::string& value, double number) {
  for (const std::string& v : o.values)
    if (o.type == 's' ? v == value : std::strtod(v.c_str(), nullptr) == number) return true;
  return o.values.empty();
}

// What a number option that lists no values holds, as its id and description name it. The
// installed decoders name their quantities plainly ("Baud rate", "Nominal bitrate (bits/s)",
// "Coil frequency", "Word size", "RX packet length", "Edges per rotation", "Averaging
// period", "Write gap min", "Sample point (%)", "Time unit"); an address, an offset, a start
// value, a delimiter, an index or a voltage takes any value of its type.
enum class Measure { Any, BitRate, Frequency, Count, Time, Percent };

Measure MeasureOf(const DecoderOption& o) {
  if (o.type == 's' || !o.values.empty()) return Measure::Any;
  std::string words = " " + o.id + " " + o.desc + " ";
  for (char& ch : words) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto has = [&](std::initializer_list<const char*> any) {
    return std::any_of(any.begin(), any.end(),
                       [&](const char* w) { return words.find(w) != std::string::npos; });
  };
  if (has({"%"})) return Measure::Percent;
  if (has({"offset", "value", "delim", "index", "(v)", "voltage"})) return Measure::Any;
  if (has({"baud", "bitrate", "bit rate", "bit/s", "bits/s"})) return Measure::BitRate;
  if (has({"freq"})) return Measure::Frequency;
  if (has({"time"})) return Measure::Time;
  if (has({"size", "len", "width", "bits", "channels", " per ", "_per_", "period", "total",
           "number", "cycles", "edges", "divider", "gap", " min ", " max "}))
    return Measure::Count;
  return Measure::Any;
}

// The most a size or count may be: the most samples a capture holds (nothing in a capture
// comes more often than its samples). A bit rate or frequency is at most half the sample rate
// of the finest capture period (0.001 us), and at most half the capture's own sample rate
// when there is a capture (CheckRates).
constexpr double kMaxCount = static_cast<double>(formats::kMaxExportSamples);
constexpr double kMaxRate = 5e8;

// A number as short as it can be and still read back as itself.
std::string Figure(double v) {
  char t[64];
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(t, sizeof t, "%.0f", v);
    return t;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(t, sizeof t, "%.*g", digits, v);
    if (std::strtod(t, nullptr) == v) break;
  }
  return t;
}
// A number below `limit` with the digits it needs to read as below it (at least six).
std::string FigureBelow(double v, double limit) {
  char t[64];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(t, sizeof t, "%.*g", digits, v);
    if (std::strtod(t, nullptr) < limit) break;
  }
  return t;
}

// Whether a number fits what the option holds; false with a sentence. A size, count or rate
// whose default is 0 or less takes that default too: it means none, off or automatic there
// (uart's rx_packet_len=-1, ir_nec's cd_freq=0).
bool InRange(const DecoderOption& o, double number, const std::string& where, std::string& error) {
  const Measure m = MeasureOf(o);
  if (m == Measure::Any) return true;
  const double fallback = std::strtod(o.default_text.c_str(), nullptr);
  if (number == fallback && fallback <= 0) return true;
  bool ok = false;
  std::string want;
  if (m == Measure::Percent) {
    ok = number >= 0 && number <= 100;
    want = "a percentage, 0 to 100";
  } else if (m == Measure::Time || (m == Measure::Count && o.type == 'd')) {
    ok = number > 0;
    want = "above 0";
  } else {
    const double most = m == Measure::Count ? kMaxCount : kMaxRate;
    ok = number >= 1 && number <= most;
    want = "from 1 to " + Figure(most);
  }
  if (ok) return true;
  error = where + ": the value is " + want +
          (fallback <= 0 ? " (or " + o.default_text + ", the default)" : "");
  return false;
}

// A value as the type of the option's default; null with a sentence.
GVariant* OptionValue(const DecoderInfo& info, const DecoderOption& o, const std::string& value,
                      std::string& error) {
  const std::string where = info.id + ": option " + o.id + "=" + rtl::Printable(value);
  errno = 0;
  char* end = nullptr;
  double number = 0;
  long long whole = 0;
  if (o.type == 'i') {
    whole = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || errno != 0 || *end != '\0') {
      error = where + ": the value is a whole number (default " + o.default_text + ")";
      return nullptr;
    }
    number = static_cast<double>(whole);
  } else if (o.type == 'd') {
    number = std::strtod(value.c_str(), &end);
    if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(number)) {
      error = where + ": the value is a number (default " + o.default_text + ")";
      return nullptr;
    }
  } else if (!rtl::IsUtf8(value)) {
    // GLib takes only UTF-8 texts.
    error = where + ": the value is no UTF-8 text";
    return nullptr;
  }
  if (!Listed(o, value, number)) {
    std::string list;
    for (const std::string& l : o.values) list += (list.empty() ? "" : ", ") + l;
    error = where + ": the value is one of " + list;
    return nullptr;
  }
  if (o.type != 's' && !InRange(o, number, where, error)) return nullptr;
  GVariant* v = o.type == 'i'   ? g_variant_new_int64(whole)
                : o.type == 'd' ? g_variant_new_double(number)
                                : g_variant_new_string(value.c_str());
  return g_variant_ref_sink(v);
}

// The settings of one decoder of the stack, checked against the decoder.
struct Prepared {
  const srd_decoder* decoder = nullptr;
  DecoderInfo info;
  GHashTable* options = nullptr;   // option id -> GVariant
  GHashTable* channels = nullptr;  // channel id -> GVariant int32 (our channel 0..3)
  ~Prepared() {
    if (options) g_hash_table_destroy(options);
    if (channels) g_hash_table_destroy(channels);
  }
};

GHashTable* NewTable() {
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                               reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

bool Prepare(const DecoderChoice& choice, bool bottom, const Prepared* below, Prepared& p,
             std::string& error) {
  p.decoder = LoadDecoder(choice.id, error);
  if (!p.decoder) return false;
  p.info = InfoOf(p.decoder);
  p.options = NewTable();
  p.channels = NewTable();
  const bool reads_logic =
      std::find(p.info.inputs.begin(), p.info.inputs.end(), "logic") != p.info.inputs.end();
  if (bottom && !reads_logic) {
    error = choice.id +
            " decodes the output of another decoder, not channels: put a decoder "
            "that reads channels before it";
    return false;
  }
  if (below) {
    bool matches = false;
    for (const GSList* l = below->decoder->outputs; l; l = l->next)
      matches = matches || std::find(p.info.inputs.begin(), p.info.inputs.end(),
                                     static_cast<const char*>(l->data)) != p.info.inputs.end();
    if (!matches) {
      error = choice.id + " cannot be stacked on " + below->info.id + ": it does not read what " +
              below->info.id + " gives";
      return false;
    }
  }
  for (const auto& [key, value] : choice.settings) {
    if (g_hash_table_contains(p.channels, key.c_str()) ||
        g_hash_table_contains(p.options, key.c_str())) {
      error = choice.id + ": " + rtl::Printable(key) + " is given twice";
      return false;
    }
    if (const DecoderChannel* c = ChannelOf(p.info, key)) {
      if (!bottom) {
        error = choice.id + ": channel " + key + " cannot be set on a stacked decoder";
        return false;
      }
      const int ours = OurChannel(value);
      if (ours < 0) {
        error = choice.id + ": channel " + key + "=" + rtl::Printable(value) +
                ": the channels are CH1..CH4";
        return false;
      }
      g_hash_table_insert(p.channels, g_strdup(c->id.c_str()),
                          g_variant_ref_sink(g_variant_new_int32(ours)));
    } else if (const DecoderOption* o = OptionOf(p.info, key)) {
      GVariant* v = OptionValue(p.info, *o, value, error);
      if (!v) return false;
      g_hash_table_insert(p.options, g_strdup(o->id.c_str()), v);
    } else {
      std::string known;
      for (const DecoderChannel& c : p.info.channels) known += (known.empty() ? "" : ", ") + c.id;
      for (const DecoderOption& o : p.info.options) known += (known.empty() ? "" : ", ") + o.id;
      error = choice.id + " has no channel or option " + Quoted(rtl::Printable(key)) +
              (known.empty() ? std::string(" (it has none)") : " (it has " + known + ")");
      return false;
    }
  }
  for (const DecoderChannel& c : p.info.channels)
    if (!c.optional && !g_hash_table_contains(p.channels, c.id.c_str())) {
      error = choice.id + " needs its channel " + c.id + " (" + c.name + "): give " + c.id +
              "=CH1..CH4";
      return false;
    }
  if (bottom && p.info.channels.size() > 0 && g_hash_table_size(p.channels) == 0) {
    error = choice.id + " needs at least one of its channels set to CH1..CH4";
    return false;
  }
  return true;
}

// The whole number an option of the stack is set to, or its default.
long long WholeSetting(const Prepared& p, const char* id, long long fallback) {
  if (auto* v = static_cast<GVariant*>(g_hash_table_lookup(p.options, id)))
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
  for (const GSList* l = p.decoder->options; l; l = l->next) {
    const auto* o = static_cast<const srd_decoder_option*>(l->data);
    if (std::strcmp(o->id, id) == 0 && g_variant_is_of_type(o->def, G_VARIANT_TYPE_INT64))
      return g_variant_get_int64(o->def);
  }
  return fallback;
}

// The number an option of the stack is set to, or its default, for an option of type double.
double RealSetting(const Prepared& p, const char* id, double fallback) {
  if (auto* v = static_cast<GVariant*>(g_hash_table_lookup(p.options, id)))
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(v);
  for (const GSList* l = p.decoder->options; l; l = l->next) {
    const auto* o = static_cast<const srd_decoder_option*>(l->data);
    if (std::strcmp(o->id, id) == 0 && g_variant_is_of_type(o->def, G_VARIANT_TYPE_DOUBLE))
      return g_variant_get_double(o->def);
  }
  return fallback;
}

// A time of a decoder's (in seconds: morse's timeunit) must last one sample at least: a decoder
// waits for a share of it, and a wait shorter than a sample never moves on.
bool CheckTimes(const Prepared& p, double period_us, std::string& error) {
  for (const DecoderOption& o : p.info.options) {
    if (MeasureOf(o) != Measure::Time || o.type != 'd') continue;
    const double t = RealSetting(p, o.id.c_str(), 1.0);
    if (t * 1e6 >= period_us) continue;
    char v[40];
    std::snprintf(v, sizeof v, "%g", t);
    error = p.info.id + ": " + o.id + "=" + v + " s is shorter than the capture's " +
            Figure(period_us) + " us period (a time needs at least one sample)";
    return false;
  }
  return true;
}

// A bit rate or frequency in effect: each one set, and the decoder's first one also at its
// default (the rate it decodes at: uart's baudrate, can's nominal_bitrate, em4100's coilfreq).
// Each needs two samples a bit or a period; the capture must last one character at the first
// bit rate (a start bit, the data bits, a stop bit).
bool CheckRates(const Prepared& p, size_t samples, double period_us, std::string& error) {
  bool first = true;
  for (const DecoderOption& o : p.info.options) {
    const Measure m = MeasureOf(o);
    if (m != Measure::BitRate && m != Measure::Frequency) continue;
    const bool set = g_hash_table_contains(p.options, o.id.c_str());
    const bool primary = first;
    first = false;
    if (!set && !primary) continue;
    const long long rate = WholeSetting(p, o.id.c_str(), 0);
    if (rate <= 0) continue;  // none or automatic (the checks of the value refused the rest)
    const bool bits = m == Measure::BitRate;
    const std::string unit = !bits                                    ? " Hz"
                             : o.id.find("baud") != std::string::npos ? " baud"
                                                                      : " bit/s";
    const double bit_us = 1e6 / static_cast<double>(rate);
    if (bit_us < 2 * period_us) {
      const char* what = bits ? "a bit" : "a period";
      error = p.info.id + ": " + what + " at " + std::to_string(rate) + unit + " (" + o.id +
              (set ? "" : ", the default") + ") lasts " + FigureBelow(bit_us, 2 * period_us) +
              " us, under 2 samples of the capture's " + Figure(period_us) + " us period (" + what +
              " needs at least 2)";
      return false;
    }
    if (!bits || !primary) continue;
    const long long data = WholeSetting(p, "data_bits", WholeSetting(p, "num_data_bits", 8));
    const double character_us = bit_us * static_cast<double>(1 + data + 1);
    const double capture_us = period_us * static_cast<double>(samples);
    if (capture_us < character_us) {
      char t[200];
      std::snprintf(t, sizeof t,
                    "%s: the capture lasts %.3f us (%zu samples), shorter than one character at "
                    "%lld%s (%.3f us)",
                    p.info.id.c_str(), capture_us, samples, rate, unit.c_str(), character_us);
      error = t;
      return false;
    }
  }
  return true;
}

// libsigrokdecode 0.5 keeps two references wrong. Its worker thread takes one to the instance
// whose decode() it runs and never gives it back, which keeps every instance of every run (its
// decoder's whole state) alive: once the thread is joined nothing uses it, and it is given back
// here. And has_channel() returns True or False without the reference it owes, so that every
// call takes one from them for good; a process that decodes often would end when one of them
// reached none (Python aborts): each decoder class gets a has_channel() that adds it.
#if SRD_PACKAGE_VERSION_MAJOR == 0 && SRD_PACKAGE_VERSION_MINOR == 5
constexpr bool kMendReferences = true;
#else
constexpr bool kMendReferences = false;
#endif

constexpr const char* kMendHasChannel = R"(
import ctypes, sigrokdecode
def _wavecap_mend_classes():
    base = sigrokdecode.Decoder
    def has_channel(self, index, _take=base.has_channel, _add=ctypes.pythonapi.Py_IncRef):
        answer = _take(self, index)
        _add(ctypes.py_object(answer))
        return answer
    for cls in base.__subclasses__():
        if cls.__dict__.get('has_channel') is None:
            cls.has_channel = has_channel
)";

void MendDecoderClasses() {
  if (!kMendReferences) return;
  static bool defined = false;
  const PyGILState_STATE gil = PyGILState_Ensure();
  if (!defined) defined = PyRun_SimpleString(kMendHasChannel) == 0;
  if (defined) PyRun_SimpleString("_wavecap_mend_classes()");
  PyGILState_Release(gil);
}

void GiveBackWorkerReferences(const std::vector<srd_decoder_inst*>& insts,
                              const std::vector<bool>& threaded) {
  if (!kMendReferences) return;
  const PyGILState_STATE gil = PyGILState_Ensure();
  for (size_t i = 0; i < insts.size(); ++i)
    if (threaded[i] && insts[i]->py_inst) Py_DECREF(static_cast<PyObject*>(insts[i]->py_inst));
  PyGILState_Release(gil);
}

struct Collector {
  std::mutex lock;
  std::vector<Annotation>* out = nullptr;
  const std::function<void(Annotation&&)>* each = nullptr;  // instead of `out` when streaming
};

void TakeAnnotation(srd_proto_data* pdata, void* data) {
  auto* c = static_cast<Collector*>(data);
  const auto* ann = static_cast<const srd_proto_data_annotation*>(pdata->data);
  const srd_decoder* d = pdata->pdo->di->decoder;
  Annotation a;
  a.start = pdata->start_sample;
  a.end = pdata->end_sample;
  a.decoder = d->id;
  a.class_index = ann->ann_class;
  if (const GSList* l = g_slist_nth(d->annotations, static_cast<guint>(ann->ann_class)))
    a.ann_class = static_cast<char**>(l->data)[0];
  int row = 0;
  for (const GSList* l = d->annotation_rows; l && a.row < 0; l = l->next, ++row) {
    const auto* r = static_cast<const srd_decoder_annotation_row*>(l->data);
    for (const GSList* k = r->ann_classes; k; k = k->next)
      if (GPOINTER_TO_INT(k->data) == ann->ann_class) {
        a.row = row;
        a.row_id = r->id;
        break;
      }
  }
  for (char** t = ann->ann_text; t && *t; ++t) a.texts.emplace_back(*t);
  std::lock_guard<std::mutex> hold(c->lock);
  if (c->each)
    (*c->each)(std::move(a));
  else
    c->out->push_back(std::move(a));
}

// The operations of the table.

std::vector<DecoderInfo> ListAll(std::string& error) {
  std::vector<DecoderInfo> all;
  if (!StartLibrary(error)) return all;
  ClearLog();
  srd_decoder_load_all();
  for (const GSList* l = srd_decoder_list(); l; l = l->next)
    all.push_back(InfoOf(static_cast<const srd_decoder*>(l->data)));
  std::sort(all.begin(), all.end(),
            [](const DecoderInfo& a, const DecoderInfo& b) { return a.id < b.id; });
  return all;
}

bool FindOne(const std::string& id, DecoderInfo& out, std::string& error) {
  const srd_decoder* d = LoadDecoder(id, error);
  if (!d) return false;
  out = InfoOf(d);
  return true;
}

bool CheckStack(const std::vector<DecoderChoice>& stack, std::string& error) {
  error.clear();
  if (stack.empty()) {
    error = "no decoder given (--decoder ID:KEY=VALUE...)";
    return false;
  }
  std::vector<Prepared> prepared(stack.size());
  for (size_t i = 0; i < stack.size(); ++i)
    if (!Prepare(stack[i], i == 0, i > 0 ? &prepared[i - 1] : nullptr, prepared[i], error))
      return false;
  return true;
}

bool RunStack(const std::vector<DecoderChoice>& stack, const std::vector<uint8_t>& samples,
              double period_us, std::vector<Annotation>& out, std::string& error) {
  out.clear();
  error.clear();
  if (stack.empty()) {
    error = "no decoder given (--decoder ID:KEY=VALUE...)";
    return false;
  }
  if (samples.empty()) {
    error = "the capture holds no samples";
    return false;
  }
  const uint64_t rate = SampleRateOf(period_us);
  if (rate == 0) {
    error = "the capture's sample period is not usable for decoding";
    return false;
  }
  std::vector<Prepared> prepared(stack.size());
  for (size_t i = 0; i < stack.size(); ++i)
    if (!Prepare(stack[i], i == 0, i > 0 ? &prepared[i - 1] : nullptr, prepared[i], error))
      return false;
  for (const Prepared& p : prepared)
    if (!CheckRates(p, samples.size(), period_us, error) || !CheckTimes(p, period_us, error))
      return false;

  // One byte per sample, bit c the level wavecap shows on channel c + 1.
  std::vector<uint8_t> logic(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    uint8_t b = 0;
    for (int c = 1; c <= kChannels; ++c)
      if (formats::ShownLevel(samples[i], c)) b |= static_cast<uint8_t>(1u << (c - 1));
    logic[i] = b;
  }

  ClearLog();
  ClearPythonOutput();
  MendDecoderClasses();
  srd_session* sess = nullptr;
  if (srd_session_new(&sess) != SRD_OK) {
    error = "the protocol decoders cannot start a session";
    return false;
  }
  Collector collected;
  collected.out = &out;
  bool ok = true;
  std::vector<srd_decoder_inst*> insts;
  for (size_t i = 0; i < prepared.size() && ok; ++i) {
    srd_decoder_inst* di = srd_inst_new(sess, prepared[i].info.id.c_str(), prepared[i].options);
    ok = di != nullptr;
    if (ok && i == 0) ok = srd_inst_channel_set_all(di, prepared[i].channels) == SRD_OK;
    if (ok && i > 0) ok = srd_inst_stack(sess, insts.back(), di) == SRD_OK;
    if (!ok) {
      const std::string why = LoggedErrors();
      error = prepared[i].info.id + ": the decoder does not take these settings" +
              (why.empty() ? "" : " (" + why + ")");
    }
    if (di) insts.push_back(di);
  }
  if (ok) {
    srd_pd_output_callback_add(sess, SRD_OUTPUT_ANN, TakeAnnotation, &collected);
    ok =
        srd_session_metadata_set(sess, SRD_CONF_SAMPLERATE, g_variant_new_uint64(rate)) == SRD_OK &&
        srd_session_start(sess) == SRD_OK &&
        srd_session_send(sess, 0, logic.size(), logic.data(), logic.size(), 1) == SRD_OK;
  }
  // The decoders run on a thread of the library's; a decoder's exception is logged there, after
  // the session was told that the decoder stopped. The log is complete only once the thread is
  // joined, which ending the session does.
  std::vector<bool> threaded;
  for (srd_decoder_inst* di : insts) threaded.push_back(di->thread_handle != nullptr);
  srd_session_terminate_reset(sess);
  GiveBackWorkerReferences(insts, threaded);
  srd_session_destroy(sess);
  const bool started = !insts.empty() && error.empty();
  if (started) {
    std::string why = LoggedErrors();
    if (why.empty() && !ok) why = PythonOutput();
    if (!ok || !why.empty()) {
      error = "the decoder stopped with an error" + (why.empty() ? "" : ": " + why);
      ok = false;
    }
  }
  if (!ok) out.clear();
  return ok;
}

// A run fed chunk by chunk: the session stays open between chunks, each chunk's samples numbered
// on from the last one's.
struct Stream {
  std::vector<Prepared> prepared;
  std::function<void(Annotation&&)> each;
  Collector collected;
  srd_session* sess = nullptr;
  std::vector<srd_decoder_inst*> insts;
  double period_us = 0;
  uint64_t sent = 0;
  std::vector<uint8_t> logic;
  bool ok = true;
};

// Ends the session of a stream; false with the sentence of a decoder's error.
bool EndStream(Stream& s, std::string& error) {
  std::vector<bool> threaded;
  for (srd_decoder_inst* di : s.insts) threaded.push_back(di->thread_handle != nullptr);
  srd_session_terminate_reset(s.sess);
  GiveBackWorkerReferences(s.insts, threaded);
  srd_session_destroy(s.sess);
  s.sess = nullptr;
  std::string why = LoggedErrors();
  if (why.empty() && !s.ok) why = PythonOutput();
  if (!s.ok || !why.empty()) {
    error = "the decoder stopped with an error" + (why.empty() ? "" : ": " + why);
    return false;
  }
  return true;
}

void* BeginStream(const std::vector<DecoderChoice>& stack, double period_us,
                  const std::function<void(Annotation&&)>& each, std::string& error) {
  error.clear();
  if (stack.empty()) {
    error = "no decoder given (--decoder ID:KEY=VALUE...)";
    return nullptr;
  }
  const uint64_t rate = SampleRateOf(period_us);
  if (rate == 0) {
    error = "the capture's sample period is not usable for decoding";
    return nullptr;
  }
  auto s = std::make_unique<Stream>();
  s->prepared.resize(stack.size());
  for (size_t i = 0; i < stack.size(); ++i)
    if (!Prepare(stack[i], i == 0, i > 0 ? &s->prepared[i - 1] : nullptr, s->prepared[i], error))
      return nullptr;
  // The length of the capture is known at its end only (FinishStream checks it).
  for (const Prepared& p : s->prepared)
    if (!CheckRates(p, SIZE_MAX, period_us, error) || !CheckTimes(p, period_us, error))
      return nullptr;
  s->period_us = period_us;
  s->each = each;
  s->collected.each = &s->each;
  ClearLog();
  ClearPythonOutput();
  MendDecoderClasses();
  if (srd_session_new(&s->sess) != SRD_OK) {
    error = "the protocol decoders cannot start a session";
    return nullptr;
  }
  bool ok = true;
  for (size_t i = 0; i < s->prepared.size() && ok; ++i) {
    const Prepared& p = s->prepared[i];
    srd_decoder_inst* di = srd_inst_new(s->sess, p.info.id.c_str(), p.options);
    ok = di != nullptr;
    if (ok && i == 0) ok = srd_inst_channel_set_all(di, p.channels) == SRD_OK;
    if (ok && i > 0) ok = srd_inst_stack(s->sess, s->insts.back(), di) == SRD_OK;
    if (!ok) {
      const std::string why = LoggedErrors();
      error = p.info.id + ": the decoder does not take these settings" +
              (why.empty() ? "" : " (" + why + ")");
    }
    if (di) s->insts.push_back(di);
  }
  if (ok) {
    srd_pd_output_callback_add(s->sess, SRD_OUTPUT_ANN, TakeAnnotation, &s->collected);
    s->ok = srd_session_metadata_set(s->sess, SRD_CONF_SAMPLERATE, g_variant_new_uint64(rate)) ==
                SRD_OK &&
            srd_session_start(s->sess) == SRD_OK;
    if (!s->ok) {
      std::string why;
      EndStream(*s, why);
      error = why;
      return nullptr;
    }
    return s.release();
  }
  std::string unused;
  s->ok = true;
  EndStream(*s, unused);
  return nullptr;
}

bool SendStream(void* run, const uint8_t* samples, size_t count, std::string& error) {
  auto& s = *static_cast<Stream*>(run);
  if (!s.ok) return false;
  s.logic.resize(count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = 0;
    for (int c = 1; c <= kChannels; ++c)
      if (formats::ShownLevel(samples[i], c)) b |= static_cast<uint8_t>(1u << (c - 1));
    s.logic[i] = b;
  }
  s.ok = srd_session_send(s.sess, s.sent, s.sent + count, s.logic.data(), count, 1) == SRD_OK;
  s.sent += count;
  if (!s.ok) error = "the decoder stopped with an error";
  return s.ok;
}

bool FinishStream(void* run, std::string& error) {
  std::unique_ptr<Stream> s(static_cast<Stream*>(run));
  if (!EndStream(*s, error)) return false;
  if (s->sent == 0) {
    error = "the capture holds no samples";
    return false;
  }
  for (const Prepared& p : s->prepared)
    if (!CheckRates(p, static_cast<size_t>(s->sent), s->period_us, error)) return false;
  return true;
}

}  // namespace

}  // namespace decode

extern "C" __attribute__((visibility("default"))) const decode::DecoderLibrary*
wavecap_decoder_library() {
  static const decode::DecoderLibrary library = {decode::kDecoderLibraryVersion,
                                                 decode::ListAll,
                                                 decode::FindOne,
                                                 decode::CheckStack,
                                                 decode::RunStack,
                                                 decode::BeginStream,
                                                 decode::SendStream,
                                                 decode::FinishStream};
  return &library;
}
