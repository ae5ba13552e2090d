// fontgen: turns Debian's font files into the font tables of the virtual PC (fonts_data.cpp).
//
//   fontgen VGA8.psf[.gz] VGA16.psf[.gz] futural.jhf greeks.jhf OUT.cpp
//
// The bitmap fonts are PSF1 or PSF2 files with a Unicode table (console-setup-linux); each code
// page 437 character takes the glyph of its Unicode code point, a missing one stays blank. The
// stroked font is Hershey's simplex Roman (hershey-fonts-data) for ASCII 32..126, Greek mu and
// beta (for the sharp s) from the simplex Greek set, and the umlauts composed from their base
// letters plus two dots.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rtl/cp437_table.h"

namespace {

[[noreturn]] void Fail(const std::string& msg) {
  std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const std::string& path, const char* package) {
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files too
  if (!f) Fail(path + ": cannot open it; install the Debian package " + package);
  std::vector<uint8_t> out;
  uint8_t buf[16384];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  if (n < 0) Fail(path + ": read error");
  return out;
}

// ---- PSF bitmap fonts -----------------------------------------------------------------------

struct BitmapFont {
  int height = 0;
  std::vector<uint8_t> glyphs;           // count * height bytes
  std::map<char32_t, int> by_codepoint;  // first glyph listed for a code point
};

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

BitmapFont ParsePsf(const std::vector<uint8_t>& d, const std::string& path) {
  BitmapFont font;
  size_t count = 0, table = 0;
  bool psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    const uint8_t mode = d[2];
    font.height = d[3];
    count = (mode & 0x01) ? 512 : 256;
    if (!(mode & 0x06)) Fail(path + ": PSF1 font without a Unicode table");
    table = 4 + count * font.height;
    if (d.size() < table) Fail(path + ": truncated PSF1 font");
    font.glyphs.assign(d.begin() + 4, d.begin() + table);
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    psf2 = true;
    const uint32_t header = Le32(d, 8), flags = Le32(d, 12), length = Le32(d, 16);
    const uint32_t charsize = Le32(d, 20), height = Le32(d, 24), width = Le32(d, 28);
    if (width != 8 || charsize != height || height == 0 || height > 32)
      Fail(path + ": PSF2 font is not 8 pixels wide");
    if (!(flags & 1)) Fail(path + ": PSF2 font without a Unicode table");
    font.height = int(height);
    count = length;
    table = header + size_t(length) * charsize;
    if (length > 4096 || d.size() < table) Fail(path + ": truncated PSF2 font");
    font.glyphs.assign(d.begin() + header, d.begin() + table);
  } else {
    Fail(path + ": not a PSF font");
  }
  size_t at = table;
  for (size_t g = 0; g < count && at < d.size(); ++g) {
    bool sequence = false;  // entries after a sequence start are combining sequences: skipped
    for (;;) {
      char32_t cp;
      if (!psf2) {
        if (at + 2 > d.size()) Fail(path + ": truncated Unicode table");
        cp = d[at] | d[at + 1] << 8;
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          sequence = true;
          continue;
        }
      } else {
        if (at >= d.size()) Fail(path + ": truncated Unicode table");
        const uint8_t b = d[at++];
        if (b == 0xFF) break;
        if (b == 0xFE) {
          sequence = true;
          continue;
        }
        int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        cp = more == 0 ? b : b & (0x3F >> more);
        for (; more > 0; --more) {
          if (at >= d.size()) Fail(path + ": truncated Unicode table");
          cp = cp << 6 | (d[at++] & 0x3F);
        }
      }
      if (!sequence) font.by_codepoint.emplace(cp, int(g));
    }
  }
  return font;
}

// 256 glyphs of `height` rows in code page 437 order.
std::vector<uint8_t> Cp437Table(const BitmapFont& font, int height, const std::string& path) {
  if (font.height != height)
    Fail(path + ": expected a font " + std::to_string(height) + " pixels high, found " +
         std::to_string(font.height));
  std::vector<uint8_t> out(256 * height, 0);
  int missing = 0;
  for (int c = 1; c < 256; ++c) {
    auto it = font.by_codepoint.find(rtl::kCp437ToUnicode[c]);
    // The VGA fonts list the pointing triangles under their look-alikes only.
    for (auto [cp, alias] : {std::pair<char32_t, char32_t>{0x25BA, 0x25B6}, {0x25C4, 0x25C0}})
      if (it == font.by_codepoint.end() && rtl::kCp437ToUnicode[c] == cp)
        it = font.by_codepoint.find(alias);
    if (it == font.by_codepoint.end()) {
      ++missing;
      continue;
    }
    for (int r = 0; r < height; ++r) out[c * height + r] = font.glyphs[it->second * height + r];
  }
  if (missing)
    std::fprintf(stderr, "fontgen: %s: %d code page 437 glyphs missing (blank)\n", path.c_str(),
                 missing);
  return out;
}

// ---- Hershey stroked fonts ------------------------------------------------------------------

using Stroke = std::vector<std::pair<int, int>>;
struct Hershey {
  int number = 0;
  int left = 0, right = 0;
  std::vector<Stroke> strokes;
};

// A .jhf record: 5 columns glyph number, 3 columns pair count, then the pairs (the first one the
// side bearings), each coordinate a character counted from 'R'; " R" lifts the pen. Records
// may run over several lines.
std::vector<Hershey> ParseJhf(const std::vector<uint8_t>& d, const std::string& path) {
  std::vector<Hershey> out;
  size_t at = 0;
  auto next = [&](bool skip_newlines) -> int {
    while (skip_newlines && at < d.size() && (d[at] == '\n' || d[at] == '\r')) ++at;
    if (at >= d.size()) Fail(path + ": truncated glyph record");
    return d[at++];
  };
  for (;;) {
    while (at < d.size() && (d[at] == '\n' || d[at] == '\r')) ++at;
    if (at >= d.size()) break;
    std::string head;
    for (int i = 0; i < 8; ++i) head += char(next(false));
    Hershey h;
    h.number = std::atoi(head.substr(0, 5).c_str());
    const int pairs = std::atoi(head.substr(5).c_str());
    if (pairs < 1) Fail(path + ": glyph record without side bearings");
    h.left = next(true) - 'R';
    h.right = next(true) - 'R';
    Stroke cur;
    for (int i = 1; i < pairs; ++i) {
      const int a = next(true), b = next(true);
      if (a == ' ' && b == 'R') {
        if (!cur.empty()) h.strokes.push_back(std::move(cur));
        cur.clear();
      } else {
        cur.emplace_back(a - 'R', b - 'R');
      }
    }
    if (!cur.empty()) h.strokes.push_back(std::move(cur));
    out.push_back(std::move(h));
  }
  return out;
}

const Hershey* FindNumber(const std::vector<Hershey>& set, int number) {
  for (const Hershey& h : set)
    if (h.number == number) return &h;
  return nullptr;
}

// The base letter plus two dots above it, shaped like the dot of the Hershey 'i'.
Hershey WithDots(const Hershey& base, bool lower_case) {
  Hershey h = base;
  int min_x = 1000, max_x = -1000, top = 1000;
  for (const Stroke& s : base.strokes)
    for (auto [x, y] : s) {
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      top = std::min(top, y);
    }
  const int cx = (min_x + max_x) / 2;
  const int dx = std::max(2, (max_x - min_x) / 4);
  const int cy = lower_case ? top - 7 : top - 3;
  for (int x : {cx - dx, cx + dx})
    h.strokes.push_back({{x - 1, cy}, {x, cy + 1}, {x + 1, cy}, {x, cy - 1}, {x - 1, cy}});
  return h;
}

void WriteBytes(std::ostream& o, const char* name, const std::vector<uint8_t>& v) {
  o << "const uint8_t " << name << "[" << v.size() << "] = {";
  for (size_t i = 0; i < v.size(); ++i) o << (i % 16 ? " " : "\n    ") << int(v[i]) << ",";
  o << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) Fail("usage: fontgen VGA8.psf.gz VGA16.psf.gz futural.jhf greeks.jhf OUT.cpp");
  const BitmapFont f8 = ParsePsf(ReadFile(argv[1], "console-setup-linux"), argv[1]);
  const BitmapFont f16 = ParsePsf(ReadFile(argv[2], "console-setup-linux"), argv[2]);
  const std::vector<Hershey> roman = ParseJhf(ReadFile(argv[3], "hershey-fonts-data"), argv[3]);
  const std::vector<Hershey> greek = ParseJhf(ReadFile(argv[4], "hershey-fonts-data"), argv[4]);
  if (roman.size() < 95) Fail(std::string(argv[3]) + ": fewer than 95 glyphs (ASCII 32..126)");

  std::vector<Hershey> glyphs(256);
  std::vector<bool> have(256, false);
  for (int c = 32; c <= 126; ++c) {
    glyphs[c] = roman[c - 32];
    have[c] = true;
  }
  // Simplex Greek: 638 is mu, 628 beta, which stands in for the sharp s (one code in cp437).
  const std::pair<int, std::pair<int, char>> greek_uses[] = {{0xE6, {638, 'u'}},
                                                             {0xE1, {628, 's'}}};
  for (auto [code, use] : greek_uses) {
    const Hershey* g = FindNumber(greek, use.first);
    if (!g)
      std::fprintf(stderr, "fontgen: %s: glyph %d missing, using '%c'\n", argv[4], use.first,
                   use.second);
    glyphs[code] = g ? *g : roman[use.second - 32];
    have[code] = true;
  }
  const std::pair<int, char> umlauts[] = {{0x84, 'a'}, {0x94, 'o'}, {0x81, 'u'},
                                          {0x8E, 'A'}, {0x99, 'O'}, {0x9A, 'U'}};
  for (auto [code, base] : umlauts) {
    glyphs[code] = WithDots(roman[base - 32], base >= 'a');
    have[code] = true;
  }

  std::ostringstream o;
  o << "// Generated by fontgen from Debian's font files; do not edit.\n"
       "#include \"pc/fonts_data.h\"\n\nnamespace pc::fontdata {\n\n";
  WriteBytes(o, "kGlyphs8x8", Cp437Table(f8, 8, argv[1]));
  WriteBytes(o, "kGlyphs8x16", Cp437Table(f16, 16, argv[2]));
  std::ostringstream points;
  size_t n = 0;
  o << "const StrokeEntry kStrokeEntries[256] = {\n";
  const Hershey& space = roman[0];
  for (int c = 0; c < 256; ++c) {
    const Hershey& h = have[c] ? glyphs[c] : space;
    const size_t first = n;
    for (size_t s = 0; have[c] && s < h.strokes.size(); ++s) {
      if (s > 0) {
        points << "{kPenUp, 0}, ";
        ++n;
      }
      for (auto [x, y] : h.strokes[s]) {
        points << "{" << x << ", " << y << "}, ";
        ++n;
      }
      points << "\n";
    }
    o << "    {" << h.left << ", " << h.right << ", " << first << ", " << (n - first) << "},\n";
  }
  if (n == 0 || n > 65535) Fail("unexpected number of stroke points");
  o << "};\n\nconst int8_t kStrokePoints[" << n << "][2] = {\n"
    << points.str() << "};\n\n}  // namespace pc::fontdata\n";

  std::ofstream out(argv[5], std::ios::binary);
  out << o.str();
  out.close();
  if (!out) Fail(std::string(argv[5]) + ": cannot write");
  return 0;
}
