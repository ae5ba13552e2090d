// The annotation filter of decode/decoder.h (--annotations): its text, its check against a
// stack (which looks the decoders up) and the choice of the annotations it keeps.
#include <algorithm>
#include <cctype>

#include "decode/decoder.h"
#include "rtl/text.h"

namespace decode {

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

}  // namespace

// Cuts the text at commas into entries, an entry at its first = into id and classes, and the
// classes at colons. "uart=rx-data:tx-data,spi" gives uart with two classes and spi with an empty
// list, which Keeps takes as every class. On failure `out` may still hold the entries before the
// bad one.
bool ParseAnnotationFilter(const std::string& text, AnnotationFilter& out, std::string& error) {
  out = AnnotationFilter{};
  const std::string shown = "--annotations " + rtl::Printable(text);
  // Empty parts are kept: "a,,b" gives three parts and an empty text gives one, so a stray comma
  // fails the id test below instead of being dropped.
  auto split = [](const std::string& t, char by) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
      const size_t at = t.find(by, from);
      parts.push_back(t.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) return parts;
      from = at + 1;
    }
  };
  for (const std::string& entry : split(text, ',')) {
    const size_t eq = entry.find('=');
    // Without an = eq is npos, and substr then takes the whole entry as the id.
    const std::string id = entry.substr(0, eq);
    bool plain = !id.empty();
    for (char ch : id) plain = plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
    if (!plain) {
      error = shown + ": name a decoder of the stack, with the classes to keep after = " +
              "(uart=rx-data, uart=rx-data:tx-data, uart)";
      return false;
    }
    std::vector<std::string> classes;
    // "uart" alone leaves the list empty, but "uart=" splits into one empty class and is refused.
    if (eq != std::string::npos) {
      classes = split(entry.substr(eq + 1), ':');
      for (const std::string& c : classes)
        if (c.empty() || !rtl::IsUtf8(c) || std::any_of(c.begin(), c.end(), [](char ch) {
              return static_cast<unsigned char>(ch) <= ' ' || ch == 127;
            })) {
          error = shown + ": " + Quoted(rtl::Printable(entry)) +
                  " names an empty or unprintable class (DECODER=CLASS[:CLASS...])";
          return false;
        }
    }
    for (auto& [known, kept] : out.decoders)
      if (known == id) {
        error = shown + ": " + id + " is named twice";
        return false;
      }
    out.decoders.emplace_back(id, std::move(classes));
  }
  return true;
}

// Has to run between ParseAnnotationFilter and Keeps: it rewrites row ids in the filter as class
// ids, the only ones Keeps compares. On failure, entries before the bad one are already rewritten.
bool CheckAnnotationFilter(AnnotationFilter& filter, const std::vector<DecoderChoice>& stack,
                           std::string& error) {
  for (auto& entry : filter.decoders) {
    const std::string& id = entry.first;
    std::vector<std::string>& classes = entry.second;
    const bool stacked =
        std::any_of(stack.begin(), stack.end(), [&](const DecoderChoice& c) { return c.id == id; });
    if (!stacked) {
      std::string ids;
      for (const DecoderChoice& c : stack) ids += (ids.empty() ? "" : ", ") + c.id;
      error = "--annotations: " + rtl::Printable(id) + " is not one of the decoders given (" + ids +
              ")";
      return false;
    }
    DecoderInfo info;
    if (!FindDecoder(id, info, error)) return false;
    // A class by its id; a row's id stands for the classes of the row when no class has it.
    std::vector<std::string> wanted;
    for (const std::string& c : classes) {
      if (std::any_of(info.classes.begin(), info.classes.end(),
                      [&](const AnnotationClass& k) { return k.id == c; })) {
        wanted.push_back(c);
        continue;
      }
      const auto row = std::find_if(info.rows.begin(), info.rows.end(),
                                    [&](const AnnotationRow& r) { return r.id == c; });
      if (row != info.rows.end()) {
        // A class may come in twice, by its own id and through its row; Keeps only looks for a
        // match, so repeats do no harm.
        wanted.insert(wanted.end(), row->classes.begin(), row->classes.end());
        continue;
      }
      std::string names;
      for (const AnnotationClass& k : info.classes) names += (names.empty() ? "" : ", ") + k.id;
      error = "--annotations: " + id + " has no annotation class " + Quoted(rtl::Printable(c)) +
              " (its classes: " + (names.empty() ? std::string("none") : names) + ")";
      return false;
    }
    // Replaced only now because `classes` refers into the filter and the loop above was still
    // walking it.
    classes = std::move(wanted);
  }
  return true;
}

// An empty filter keeps everything, but once it names a decoder, annotations of unnamed ones are
// dropped. The first entry with the id decides, which is enough because parsing refuses an id
// named twice.
bool Keeps(const AnnotationFilter& filter, const Annotation& a) {
  if (filter.decoders.empty()) return true;
  for (const auto& [id, classes] : filter.decoders)
    if (id == a.decoder)
      return classes.empty() ||
             std::find(classes.begin(), classes.end(), a.ann_class) != classes.end();
  return false;
}

}  // namespace decode
