// The VCD reader on hostile headers: bit ranges at the ends of 64 bits, deep scopes with long
// names, and bytes that a terminal would take as commands.
#include "formats/vcd_reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "formats/vcd_export.h"
#include "formats/vcd_import.h"
#include "rtl/text.h"
#include "support/counting_heap.h"

namespace {

namespace fs = std::filesystem;

struct VcdReaderTest : acqtest::CaptureFixture {
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Imports `vcd` and gives the message (empty when it imported).
  std::string ImportError(const std::string& vcd, const std::vector<std::string>& signals,
                          double period = 1) {
    Put(dir / "in.vcd", vcd);
    fs::remove(dir / "cap");
    std::string error;
    bool truncated = false;
    const int n =
        formats::ImportVcd(Path("in.vcd"), Path("cap"), signals, period, error, truncated);
    EXPECT_EQ(n < 0, !error.empty()) << error;
    EXPECT_EQ(n < 0, !fs::exists(dir / "cap"));
    return error;
  }
};

constexpr const char* kTimescale = "$timescale 1 us $end\n";

// A text a terminal shows as it is: UTF-8 without control bytes.
bool Printable(const std::string& s) {
  return rtl::IsUtf8(s) && std::none_of(s.begin(), s.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

TEST_F(VcdReaderTest, ABitRangeBeyondTheWidestVectorIsRefusedWithItsLine) {
  const struct {
    const char* range;
    const char* width;
  } refused[] = {
      {"[9223372036854775807:0]", "2"},
      {"[9223372036854775807:-9223372036854775808]", "2"},
      {"[-9223372036854775808:0]", "2"},
      {"[0:-9223372036854775808]", "2"},
      {"[-9223372036854775808:9223372036854775807]", "1"},
      {"[1048576:0]", "8"},  // one bit more than the widest vector
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.range);
    const std::string vcd = std::string(kTimescale) + "$var wire 1 a clk $end\n$var wire " +
                            c.width + " ! d" + c.range + " $end\n$enddefinitions $end\n#0\n#2\n";
    const std::string error = ImportError(vcd, {"clk"});
    EXPECT_EQ(error, Path("in.vcd") + ", line 3: the bit range " + c.range +
                         " of d is wider than " + std::to_string(formats::vcd::kWidthMax) +
                         " bits");
  }
  // Ranges within the widest vector stay as before: a bit of a declared range is chosen by its
  // index, a range that does not match the width is part of the name.
  const std::string vcd = std::string(kTimescale) +
                          "$var wire 2 ! d[-9223372036854775807:-9223372036854775808] $end\n"
                          "$var wire 2 # e[1048575:0] $end\n"
                          "$var wire 1 $ f[9223372036854775807] $end\n$enddefinitions $end\n"
                          "#0 b10 ! b01 # 1$\n#1 b01 !\n#2\n";
  EXPECT_EQ(ImportError(vcd, {"d[-9223372036854775807]", "f[9223372036854775807]"}), "");
}

// A header of `depth` nested scopes with names of `name_length` characters and `vars`
// declarations in the innermost one; with `reopen`, every declaration is in a scope of its own
// that is closed and opened again (a new scope inside the deep ones, for a few bytes each).
std::string DeepHeader(size_t depth, size_t name_length, size_t vars, bool reopen) {
  std::string s = kTimescale;
  for (size_t k = 0; k < depth; ++k)
    s += "$scope module " + std::string(name_length, static_cast<char>('a' + k % 26)) + " $end\n";
  for (size_t k = 0; k < vars; ++k) {
    if (reopen) s += "$scope module r $end\n";
    s += "$var wire 1 " + std::to_string(k) + " v" + std::to_string(k) + " $end\n";
    if (reopen) s += "$upscope $end\n";
  }
  return s + "$enddefinitions $end\n#0 0" + std::to_string(vars - 1) + "\n#1 1" +
         std::to_string(vars - 1) + "\n#2\n";
}

// The full name of the last declaration of DeepHeader.
std::string LastName(size_t depth, size_t name_length, size_t vars, bool reopen) {
  std::string s;
  for (size_t k = 0; k < depth; ++k)
    s += std::string(name_length, static_cast<char>('a' + k % 26)) + ".";
  return s + (reopen ? "r." : "") + "v" + std::to_string(vars - 1);
}

TEST_F(VcdReaderTest, AHeaderOfDeepScopesAndManySignalsTakesMemoryInProportionToTheFile) {
  constexpr long long kBytesPerFileByte = 32;
  constexpr long long kSlack = 1 << 20;
  const struct {
    const char* name;
    size_t depth, name_length, vars;
    bool reopen;
  } cases[] = {
      {"3.6 MB: 256 scopes of 4000 characters, 100000 signals", 256, 4000, 100000, false},
      {"1 MB: 256 scopes of 4000 characters, 300 signals", 256, 4000, 300, false},
      {"a scope opened again for each of 60000 signals", 255, 4000, 60000, true},
      {"many short scopes", 255, 1, 100000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string vcd = DeepHeader(c.depth, c.name_length, c.vars, c.reopen);
    Put(dir / "deep.vcd", vcd);
    const long long bound = kBytesPerFileByte * static_cast<long long>(vcd.size()) + kSlack;
    const std::string last = LastName(c.depth, c.name_length, c.vars, c.reopen);
    auto measured = [&](auto&& run) {
      const long long peak = counting_heap::PeakOf(run, bound);
      EXPECT_GE(peak, 0) << "more than " << bound << " bytes for a file of " << vcd.size();
      return peak;
    };
    // The header alone, then the whole import choosing the innermost signal by its full name.
    formats::vcd::Header h;
    const long long header_peak = measured([&] {
      formats::vcd::Reader r(Path("deep.vcd"));
      EXPECT_TRUE(formats::vcd::ReadHeader(r, h)) << r.error.substr(0, 200);
    });
    EXPECT_LE(header_peak, bound);
    ASSERT_EQ(h.vars.size(), c.vars);
    EXPECT_EQ(h.vars.back().Path(), last);
    h = {};
    formats::ImportReport report;
    std::string error;
    const long long import_peak = measured([&] {
      EXPECT_EQ(formats::ImportVcd(Path("deep.vcd"), Path("cap"), {last}, 1, error, report), 2)
          << error.substr(0, 200);
    });
    EXPECT_LE(import_peak, bound + 4 * static_cast<long long>(last.size()));
    ASSERT_EQ(report.signals.size(), 1u);
    EXPECT_TRUE(report.signals[0] == last);
  }
}

// Scopes and names as the reader gives them: the full name is each scope's name and the
// declared one, dot-separated, whatever the scopes nest like.
TEST_F(VcdReaderTest, FullNamesFollowTheScopesAsTheyNest) {
  Put(dir / "s.vcd", std::string(kTimescale) +
                         "$var wire 1 ! top $end\n$scope module a $end\n$var wire 1 # x $end\n"
                         "$scope module b.c $end\n$var wire 4 $ bus[3:0] $end\n$upscope $end\n"
                         "$scope begin d $end\n$var wire 1 % x $end\n$upscope $end\n$upscope $end\n"
                         "$upscope $end\n$scope module a $end\n$var wire 1 & y $end\n"
                         "$enddefinitions $end\n#0\n");
  std::vector<formats::VcdSignal> list;
  std::string error;
  ASSERT_TRUE(formats::ListVcdSignals(Path("s.vcd"), list, error)) << error;
  std::vector<std::string> names;
  for (const formats::VcdSignal& s : list) names.push_back(s.name + "/" + std::to_string(s.width));
  EXPECT_EQ(names, (std::vector<std::string>{"top/1", "a.x/1", "a.b.c.bus/4", "a.d.x/1", "a.y/1"}));
  // A name through a scope with a dot in its own name, and a name both scopes "a" hold.
  Put(dir / "in.vcd", Get(dir / "s.vcd") + "#1\n");
  formats::ImportReport report;
  ASSERT_EQ(formats::ImportVcd(Path("in.vcd"), Path("cap"), {"a.b.c.bus[2]", "a.y", "a.d.x"}, 1,
                               error, report),
            1)
      << error;
  EXPECT_EQ(report.signals, (std::vector<std::string>{"a.b.c.bus[2]", "a.y", "a.d.x"}));
  EXPECT_EQ(formats::ImportVcd(Path("in.vcd"), Path("cap"), {"x"}, 1, error, report), -1);
  EXPECT_EQ(error, Path("in.vcd") + ": \"x\" names both a.x and a.d.x; give the full name");
}

// Bytes of the file or the command line that a terminal takes as commands (ESC sequences that
// set the title and clear the screen, BEL) or that are no UTF-8 come out as \xNN.
TEST_F(VcdReaderTest, MessagesShowControlBytesOfTheInputAsEscapes) {
  const std::string evil = "\x1b]2;pwned\a\x1b[2J";
  const std::string shown = "\\x1b]2;pwned\\x07\\x1b[2J";
  const std::string head = std::string(kTimescale) + "$var wire 1 ! a $end\n";
  const std::string defs = head + "$enddefinitions $end\n";
  const struct {
    const char* name;
    std::string vcd;
    std::vector<std::string> signals;
    std::string says;
  } cases[] = {
      {"a token of the body",
       defs + "#0\n" + evil + "\n#1\n",
       {"a"},
       ", line 5: \"" + shown + "\" is no value change"},
      {"a time", defs + "#1" + evil + "\n", {"a"}, ", line 4: \"#1" + shown + "\" is no time"},
      {"an identifier",
       defs + "#0\n1" + evil + "\n",
       {"a"},
       ", line 5: \"1" + shown + "\" changes \"" + shown + "\", which no $var declares"},
      {"a vector value",
       defs + "#0\nb1" + evil + " !\n",
       {"a"},
       ", line 5: \"b1" + shown + "\" is no vector value"},
      {"the timescale",
       "$timescale 1 " + evil + " $end\n",
       {"a"},
       ", line 1: the $timescale \"1 " + shown + "\" is not"},
      {"a chosen name", defs + "#0\n", {evil}, " has no signal \"" + shown + "\" (it has a)"},
      {"a declared name",
       head + "$var wire 1 # " + evil + " $end\n$enddefinitions $end\n#0\n",
       {"b"},
       " has no signal \"b\" (it has a, " + shown + ")"},
      {"a declared vector",
       std::string(kTimescale) + "$var wire 8 ! d[" + evil + "] $end\n#0\n",
       {"d[" + evil + "]"},
       ": d[" + shown + "] is 8 bits wide; choose one bit, e.g. d[" + shown + "][0]"},
      {"bytes that are no UTF-8",
       defs + "#0\n\xff\xfe\n",
       {"a"},
       ", line 5: \"\\xff\\xfe\" is no value change"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ImportError(c.vcd, c.signals);
    EXPECT_NE(error.find(Path("in.vcd") + c.says), std::string::npos) << rtl::Printable(error);
    EXPECT_TRUE(Printable(error)) << rtl::Printable(error);
  }
  // The file's own name, and the capture file's period and sample lines in an export.
  std::string error;
  bool truncated = false;
  EXPECT_EQ(formats::ImportVcd(Path(evil + ".vcd"), Path("cap"), {}, 1, error, truncated), -1);
  EXPECT_EQ(error.rfind("cannot open " + Path(shown + ".vcd") + ": ", 0), 0u)
      << rtl::Printable(error);
  const struct {
    std::string capture, says;
  } exports[] = {
      {"WVFM\r\n1e3\t00\r\n120\r\n", "c, line 2: the sample period 1e3\\x0900 is outside"},
      {"WVFM\r\n1.000\r\n12" + evil + "\r\n", "c: line 3 (\"12" + shown + "\") is not a sample"},
  };
  for (const auto& c : exports) {
    SCOPED_TRACE(c.says);
    Put(dir / "c", c.capture);
    error.clear();
    EXPECT_EQ(formats::ExportVcd(Path("c"), Path("c.vcd"), error), -1);
    EXPECT_NE(error.find(c.says), std::string::npos) << rtl::Printable(error);
    EXPECT_TRUE(Printable(error)) << rtl::Printable(error);
  }
}

}  // namespace
