/*
 * Runs libsigrokdecode over a capture and collects what its decoders report. A stack given as
 * DecoderChoice values is first checked by Prepare, which turns each entry into the option and
 * channel tables the library takes; CheckDecoders stops there, while RunDecoders goes on to build
 * a session, feed it the samples and gather annotations through a callback. The library is started
 * on first use and then shared by the whole process, as is the error log g_log. That log is
 * cleared before an operation and read after it, so its lines belong to that operation.
 */
#include "decode/decoder.h"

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
#include <mutex>

#include "formats/vcd_export.h"

namespace decode {

namespace {

// What the library logs while we run it: its errors become our messages, nothing is printed.
struct LibraryLog {
  // Guards `errors`, as the library may log from a decoder's own thread.
  std::mutex lock;
  std::vector<std::string> errors;
};
LibraryLog g_log;

// Keeps errors and drops less severe messages, whose level numbers are higher. vsnprintf cuts a
// message to the 1023 characters that fit.
int TakeLog(void*, int level, const char* format, va_list args) {
  if (level > SRD_LOG_ERR) return SRD_OK;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.errors.emplace_back(text);
  return SRD_OK;
}

// Call this before an operation whose errors will be reported; otherwise LoggedErrors also returns
// lines left from earlier work.
void ClearLog() {
  std::lock_guard<std::mutex> hold(g_log.lock);
  g_log.errors.clear();
}

// The library's last error lines, joined, for a message.
std::string LoggedErrors() {
  std::lock_guard<std::mutex> hold(g_log.lock);
  std::string all;
  for (const std::string& e : g_log.errors) {
    std::string line = e;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    all += (all.empty() ? "" : "; ") + line;
  }
  return all;
}

// libsigrokdecode (and the Python it embeds) is started once, on first use, and stays until
// the process ends: Python's finalisation waits for the thread that started it, which may be
// a program thread of a host that has ended. Python takes over SIGINT when it starts; the
// program's own handling is put back.
bool StartLibrary(std::string& error) {
  // The outcome is remembered, so a failed start is not tried again and later calls give the same
  // error.
  static int state = 0;  // 0 not tried, 1 running, -1 failed
  if (state == 0) {
    // Set before srd_init so that errors logged during the start already go to TakeLog.
    srd_log_callback_set(TakeLog, nullptr);
    struct sigaction old_int {};
    sigaction(SIGINT, nullptr, &old_int);
    state = srd_init(nullptr) == SRD_OK ? 1 : -1;
    sigaction(SIGINT, &old_int, nullptr);
  }
  if (state != 1) error = "the protocol decoders (libsigrokdecode) cannot be started";
  return state == 1;
}

// Strings are taken directly because g_variant_print would put quotes around them. The text serves
// both as a default shown to the user and as a listed value that Listed compares with input, so
// added quotes would break the match.
std::string VariantText(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return std::to_string(g_variant_get_int64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
    char t[64];
    std::snprintf(t, sizeof t, "%g", g_variant_get_double(v));
    return t;
  }
  // The printed text is allocated by GLib and has to be released with g_free after copying.
  gchar* p = g_variant_print(v, FALSE);
  std::string s = p;
  g_free(p);
  return s;
}

// Copies the library's C strings and lists into standard containers, so the result can be kept,
// sorted and passed on without touching the library's structures.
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
  // The library holds required and optional channels in two lists. The first pass adds the
  // required ones, the second adds the others marked optional.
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
    // The default's type decides how OptionValue reads a setting later. Types other than int64 and
    // double are handled as text.
    opt.type = g_variant_is_of_type(o->def, G_VARIANT_TYPE_INT64)    ? 'i'
               : g_variant_is_of_type(o->def, G_VARIANT_TYPE_DOUBLE) ? 'd'
                                                                     : 's';
    for (const GSList* v = o->values; v; v = v->next)
      opt.values.push_back(VariantText(static_cast<GVariant*>(v->data)));
    info.options.push_back(std::move(opt));
  }
  return info;
}

// The loaded decoder of an id, loading it when needed; null with a sentence when there is none.
const srd_decoder* LoadDecoder(const std::string& id, std::string& error) {
  if (!StartLibrary(error)) return nullptr;
  // The id names a Python module to import, so only letters, digits and underscores get as far as
  // the library; an empty id or one with other characters ends in the "unknown decoder" message.
  bool plain = !id.empty();
  for (char ch : id) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
  if (plain) {
    // A decoder that is already loaded is returned without loading it again.
    if (const srd_decoder* d = srd_decoder_get_by_id(id.c_str())) return d;
    ClearLog();
    if (srd_decoder_load(id.c_str()) == SRD_OK)
      if (const srd_decoder* d = srd_decoder_get_by_id(id.c_str())) return d;
  }
  error = "unknown decoder \"" + id + "\" (wavecap --batch decode --list-decoders lists them)";
  return nullptr;
}

// The result points into `info` and is valid as long as that object and its channel list stay
// unchanged. OptionOf works the same way.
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
  // The digit becomes a zero-based index: "ch3" gives 2, while "CH5" gives -1.
  return name[2] >= '1' && name[2] <= '4' ? name[2] - '1' : -1;
}

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Whether a value is one of the option's listed values (numbers compared as numbers).
bool Listed(const DecoderOption& o, const std::string& value, double number) {
  for (const std::string& v : o.values)
    if (o.type == 's' ? v == value : std::strtod(v.c_str(), nullptr) == number) return true;
  // With no listed values the loop has nothing to compare, and any value is accepted.
  return o.values.empty();
}

// A value as the type of the option's default; null with a sentence.
GVariant* OptionValue(const DecoderInfo& info, const DecoderOption& o, const std::string& value,
                      std::string& error) {
  const std::string where = info.id + ": option " + o.id + "=" + value;
  // strtoll and strtod set errno on a range error but do not reset it, so an old value would look
  // like a failure here.
  errno = 0;
  char* end = nullptr;
  double number = 0;
  GVariant* v = nullptr;
  if (o.type == 'i') {
    const long long n = std::strtoll(value.c_str(), &end, 10);
    // Three cases are caught: an empty text, which leaves `end` on the terminating zero as a good
    // number does; a number out of range; and trailing characters, as in "12x".
    if (value.empty() || errno != 0 || *end != '\0') {
      error = where + ": the value is a whole number (default " + o.default_text + ")";
      return nullptr;
    }
    number = static_cast<double>(n);
    v = g_variant_new_int64(n);
  } else if (o.type == 'd') {
    number = std::strtod(value.c_str(), &end);
    // strtod also accepts "inf" and "nan", hence the extra test for a finite number.
    if (value.empty() || errno != 0 || *end != '\0' || !std::isfinite(number)) {
      error = where + ": the value is a number (default " + o.default_text + ")";
      return nullptr;
    }
    v = g_variant_new_double(number);
  } else {
    v = g_variant_new_string(value.c_str());
  }
  // A new GVariant has a floating reference. Sinking it makes it a real one, which the caller
  // receives on success and which is dropped below when the value is not listed.
  g_variant_ref_sink(v);
  if (!Listed(o, value, number)) {
    g_variant_unref(v);
    std::string list;
    for (const std::string& l : o.values) list += (list.empty() ? "" : ", ") + l;
    error = where + ": the value is one of " + list;
    return nullptr;
  }
  return v;
}

// The settings of one decoder of the stack, checked against the decoder.
struct Prepared {
  // Borrowed from the library and not freed here, unlike the two tables, which this struct owns.
  const srd_decoder* decoder = nullptr;
  DecoderInfo info;
  GHashTable* options = nullptr;   // option id -> GVariant
  GHashTable* channels = nullptr;  // channel id -> GVariant int32 (our channel 0..3)
  // Destroying a table also frees its keys and drops its references to the values. A plain copy of
  // a Prepared would share the tables and destroy them twice, so elements must not be copied.
  ~Prepared() {
    if (options) g_hash_table_destroy(options);
    if (channels) g_hash_table_destroy(channels);
  }
};

// The table frees its keys with g_free and drops one reference per value. Callers therefore insert
// a g_strdup copy of the key and a reference of their own. Inserting a key again replaces the old
// value, so the last of repeated settings counts.
GHashTable* NewTable() {
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                               reinterpret_cast<GDestroyNotify>(g_variant_unref));
}

// Fills `p` from one stack entry. The first entry has `bottom` set and no `below`; later ones get
// the entry before them, which must already be prepared because its decoder's outputs are read
// here. On failure `p` may be partly filled, and its destructor releases what was made.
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
    // One output of the decoder below that appears among this one's inputs is enough.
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
    // Channels are looked up before options, so a key that named both would be taken as a channel.
    if (const DecoderChannel* c = ChannelOf(p.info, key)) {
      if (!bottom) {
        error = choice.id + ": channel " + key + " cannot be set on a stacked decoder";
        return false;
      }
      const int ours = OurChannel(value);
      if (ours < 0) {
        error = choice.id + ": channel " + key + "=" + value + ": the channels are CH1..CH4";
        return false;
      }
      g_hash_table_insert(p.channels, g_strdup(c->id.c_str()),
                          g_variant_ref_sink(g_variant_new_int32(ours)));
    } else if (const DecoderOption* o = OptionOf(p.info, key)) {
      GVariant* v = OptionValue(p.info, *o, value, error);
      if (!v) return false;
      // The table takes over the reference that OptionValue returned.
      g_hash_table_insert(p.options, g_strdup(o->id.c_str()), v);
    } else {
      // Lists channels and then options, so the message shows what could have been given instead.
      std::string known;
      for (const DecoderChannel& c : p.info.channels) known += (known.empty() ? "" : ", ") + c.id;
      for (const DecoderOption& o : p.info.options) known += (known.empty() ? "" : ", ") + o.id;
      error = choice.id + " has no channel or option " + Quoted(key) +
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
  // A decoder whose channels are all optional passes the loop above with none set, and would then
  // have nothing to read. Required channels cannot be missing at this point.
  if (bottom && p.info.channels.size() > 0 && g_hash_table_size(p.channels) == 0) {
    error = choice.id + " needs at least one of its channels set to CH1..CH4";
    return false;
  }
  return true;
}

// The whole number an option of the stack is set to, or its default.
long long WholeSetting(const Prepared& p, const char* id, long long fallback) {
  // The order is the user's setting, then the decoder's default, then `fallback`. Settings left
  // out are not in the options table, so the default has to come from the library's own list.
  if (auto* v = static_cast<GVariant*>(g_hash_table_lookup(p.options, id)))
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
  for (const GSList* l = p.decoder->options; l; l = l->next) {
    const auto* o = static_cast<const srd_decoder_option*>(l->data);
    if (std::strcmp(o->id, id) == 0 && g_variant_is_of_type(o->def, G_VARIANT_TYPE_INT64))
      return g_variant_get_int64(o->def);
  }
  return fallback;
}

// A decoder with a baud rate needs two samples per bit and a capture of one whole character.
bool CheckBaudRate(const Prepared& p, size_t samples, double period_us, std::string& error) {
  // Decoders without a "baudrate" option are not subject to these timing checks.
  if (!OptionOf(p.info, "baudrate")) return true;
  const long long baud = WholeSetting(p, "baudrate", 0);
  if (baud <= 0) {
    error = p.info.id + ": option baudrate=" + std::to_string(baud) + ": the baud rate is above 0";
    return false;
  }
  const double bit_us = 1e6 / static_cast<double>(baud);
  // At 9600 baud a bit lasts 104.167 us, so a period of 52 us passes and one of 53 us is refused.
  if (period_us * 2 > bit_us) {
    char t[200];
    std::snprintf(t, sizeof t,
                  "%s: the capture has a sample every %.3f us, too few for %lld baud (a bit "
                  "lasts %.3f us and needs at least 2 samples)",
                  p.info.id.c_str(), period_us, baud, bit_us);
    error = t;
    return false;
  }
  // Counts a start bit, the data bits and one stop bit. The data bits come from "data_bits", else
  // "num_data_bits", else 8. With 8 bits at 9600 baud that is 10 bits or 1041.667 us, so a capture
  // with a 1 us period needs at least 1042 samples.
  const long long bits = 1 + WholeSetting(p, "data_bits", WholeSetting(p, "num_data_bits", 8)) + 1;
  const double character_us = bit_us * static_cast<double>(bits);
  const double capture_us = period_us * static_cast<double>(samples);
  if (capture_us < character_us) {
    char t[200];
    std::snprintf(t, sizeof t,
                  "%s: the capture lasts %.3f us (%zu samples), shorter than one character at "
                  "%lld baud (%.3f us)",
                  p.info.id.c_str(), capture_us, samples, baud, character_us);
    error = t;
    return false;
  }
  return true;
}

// Passed to TakeAnnotation as its user data. `out` is borrowed from the caller of RunDecoders, and
// `lock` guards appending to it, as annotations may arrive from decoder threads.
struct Collector {
  std::mutex lock;
  std::vector<Annotation>* out = nullptr;
};

// Called by the library for each annotation. It copies what it needs into an Annotation of its own
// first and takes the lock just for the append, so decoders hold each other up as little as
// possible.
void TakeAnnotation(srd_proto_data* pdata, void* data) {
  auto* c = static_cast<Collector*>(data);
  const auto* ann = static_cast<const srd_proto_data_annotation*>(pdata->data);
  const srd_decoder* d = pdata->pdo->di->decoder;
  Annotation a;
  a.start = pdata->start_sample;
  a.end = pdata->end_sample;
  a.decoder = d->id;
  a.class_index = ann->ann_class;
  // The class number is an index into the decoder's annotation list, whose entries are arrays of
  // strings with the class name first.
  if (const GSList* l = g_slist_nth(d->annotations, static_cast<guint>(ann->ann_class)))
    a.ann_class = static_cast<char**>(l->data)[0];
  int row = 0;
  // The first row that lists the class wins. The `break` below leaves just the inner loop; the
  // test of a.row ends the outer one. A class found in no row keeps row -1 and an empty row_id.
  for (const GSList* l = d->annotation_rows; l && a.row < 0; l = l->next, ++row) {
    const auto* r = static_cast<const srd_decoder_annotation_row*>(l->data);
    // The list stores class numbers in the data pointers themselves, not pointers to numbers.
    for (const GSList* k = r->ann_classes; k; k = k->next)
      if (GPOINTER_TO_INT(k->data) == ann->ann_class) {
        a.row = row;
        a.row_id = r->id;
        break;
      }
  }
  // The texts are an array of C strings ended by a null pointer.
  for (char** t = ann->ann_text; t && *t; ++t) a.texts.emplace_back(*t);
  std::lock_guard<std::mutex> hold(c->lock);
  c->out->push_back(std::move(a));
}

}  // namespace

uint64_t SampleRateOf(double period_us) {
  // Zero, negative and NaN periods give 0, which RunDecoders treats as unusable. A period above
  // 2000000 us also gives 0, by rounding.
  if (!(period_us > 0)) return 0;
  return static_cast<uint64_t>(std::llround(1e6 / period_us));
}

bool ParseDecoderChoice(const std::string& text, DecoderChoice& out, std::string& error) {
  out = DecoderChoice{};
  std::vector<std::string> parts;
  size_t from = 0;
  // Splits at each colon and stores a part before testing for the end, so parts[0] exists even for
  // an empty text. "uart:rx=CH1" gives "uart" and "rx=CH1"; a trailing colon gives an empty part,
  // which is refused below as no KEY=VALUE.
  for (;;) {
    const size_t colon = text.find(':', from);
    parts.push_back(
        text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  out.id = parts[0];
  if (out.id.empty()) {
    error = "--decoder " + text + ": name the decoder first (ID:KEY=VALUE...)";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t eq = parts[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "--decoder " + text + ": " + Quoted(parts[i]) +
              " is no KEY=VALUE (a channel as rx=CH1, an option as baudrate=9600)";
      return false;
    }
    // Splits at the first '=', so a value may be empty or contain further '=' signs, but not a
    // colon. Keys are not checked here, as that needs the decoder itself.
    out.settings.emplace_back(parts[i].substr(0, eq), parts[i].substr(eq + 1));
  }
  return true;
}

std::string DecoderSpecText(const DecoderChoice& choice) {
  std::string t = choice.id;
  for (const auto& [k, v] : choice.settings) t += ":" + k + "=" + v;
  return t;
}

std::vector<DecoderInfo> ListDecoders(std::string& error) {
  std::vector<DecoderInfo> all;
  if (!StartLibrary(error)) return all;
  ClearLog();
  srd_decoder_load_all();
  for (const GSList* l = srd_decoder_list(); l; l = l->next)
    all.push_back(InfoOf(static_cast<const srd_decoder*>(l->data)));
  // Sorts our copies; the library's own list keeps its order.
  std::sort(all.begin(), all.end(),
            [](const DecoderInfo& a, const DecoderInfo& b) { return a.id < b.id; });
  return all;
}

bool FindDecoder(const std::string& id, DecoderInfo& out, std::string& error) {
  const srd_decoder* d = LoadDecoder(id, error);
  if (!d) return false;
  out = InfoOf(d);
  return true;
}

bool FitsOurChannels(const DecoderInfo& info) {
  const bool logic =
      std::find(info.inputs.begin(), info.inputs.end(), "logic") != info.inputs.end();
  size_t required = 0;
  // Optional channels do not count: a decoder with two required and six optional ones fits, one
  // with five required does not.
  for (const DecoderChannel& c : info.channels) required += c.optional ? 0 : 1;
  return logic && !info.channels.empty() && required <= kChannels;
}

bool CheckDecoders(const std::vector<DecoderChoice>& stack, std::string& error) {
  error.clear();
  if (stack.empty()) {
    error = "no decoder given (--decoder ID:KEY=VALUE...)";
    return false;
  }
  // Created at full size because each Prepare call gets a pointer to the element before it, and
  // because elements own tables that must not be copied, as growing the vector would do.
  std::vector<Prepared> prepared(stack.size());
  for (size_t i = 0; i < stack.size(); ++i)
    if (!Prepare(stack[i], i == 0, i > 0 ? &prepared[i - 1] : nullptr, prepared[i], error))
      return false;
  return true;
}

bool RunDecoders(const std::vector<DecoderChoice>& stack, const std::vector<uint8_t>& samples,
                 double period_us, std::vector<Annotation>& out, std::string& error) {
  // Cleared before the first check, so each early return leaves `out` empty.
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
  // Runs after the whole stack is prepared, since it reads the checked settings and the decoder
  // defaults.
  for (const Prepared& p : prepared)
    if (!CheckBaudRate(p, samples.size(), period_us, error)) return false;

  // One byte per sample, bit c the level wavecap shows on channel c + 1.
  std::vector<uint8_t> logic(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    uint8_t b = 0;
    // With channels 1 and 3 shown high the byte is 1 + 4 = 5. The bit numbers match the 0..3 that
    // Prepare stored for CH1..CH4.
    for (int c = 1; c <= kChannels; ++c)
      if (formats::ShownLevel(samples[i], c)) b |= static_cast<uint8_t>(1u << (c - 1));
    logic[i] = b;
  }

  // From here on a logged error counts against this run, as the last check before returning relies
  // on it.
  ClearLog();
  srd_session* sess = nullptr;
  if (srd_session_new(&sess) != SRD_OK) {
    error = "the protocol decoders cannot start a session";
    return false;
  }
  Collector collected;
  collected.out = &out;
  bool ok = true;
  std::vector<srd_decoder_inst*> insts;
  // The first instance gets the channel table and each later one is stacked on insts.back(), the
  // instance made just before it. A failed step ends the loop, and `error` then names that decoder
  // with the library's own reason if it logged one.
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
    insts.push_back(di);
  }
  if (ok) {
    // Registered before the samples are sent, so that annotations have somewhere to go from the
    // start.
    srd_pd_output_callback_add(sess, SRD_OUTPUT_ANN, TakeAnnotation, &collected);
    // The order matters: the decoders learn the sample rate first, then start, then receive the
    // samples. A failing call stops the chain. The samples go as one block from 0 to logic.size(),
    // one byte per sample.
    ok =
        srd_session_metadata_set(sess, SRD_CONF_SAMPLERATE, g_variant_new_uint64(rate)) == SRD_OK &&
        srd_session_start(sess) == SRD_OK &&
        srd_session_send(sess, 0, logic.size(), logic.data(), logic.size(), 1) == SRD_OK;
    if (!ok) {
      const std::string why = LoggedErrors();
      error = "the decoder stopped with an error" + (why.empty() ? "" : ": " + why);
    }
  }
  // Also reached when building the stack failed. The session has to be gone before `collected`
  // goes out of scope, because the callback holds a pointer to it.
  srd_session_terminate_reset(sess);
  srd_session_destroy(sess);
  if (ok) {
    // A decoder may fail on its own thread after the send call has reported success, leaving just
    // a line in the log. Such a line makes the whole run fail.
    const std::string why = LoggedErrors();
    if (!why.empty()) {
      error = "the decoder stopped with an error: " + why;
      ok = false;
    }
  }
  // Annotations gathered before a failure are dropped, so a caller does not take a partial result
  // for a full one.
  if (!ok) out.clear();
  return ok;
}

}  // namespace decode
