/*
 * Writes small capture and VCD files into the fixture's directory, runs the exporters and the
 * importer on them, and compares the results with expected lines and samples. A round trip goes
 * from WriteCapture through ExportVcd to Import, and ReadCapture then parses the new capture as
 * text, so the check does not rest on the importer's own report. Channel levels are stored
 * inverted: a set bit in 6..3 is a low level, a clear one a high level. The failure tests look for
 * part of the message and make sure that no capture appears, or that an older export stays as it
 * was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "formats/csv_export.h"
#include "formats/vcd_export.h"
#include "formats/vcd_import.h"
#include "rtl/numbers.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;

// Captures on host paths in the fixture's directory, which is also drive C:'s current
// directory, so that CheckCaptureFile sees the files under their names.
struct VcdTest : acqtest::CaptureFixture {
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The period is taken as text and goes into the file unchanged, so a test decides on its
  // padding, its number of decimals and even on values that no double would print that way.
  void WriteCapture(const std::string& name, const std::string& period,
                    const std::vector<uint8_t>& samples) {
    std::string text = "WVFM\r\n" + period + "\r\n";
    for (uint8_t s : samples) text += std::to_string(s) + "\r\n";
    Put(dir / name, text);
  }
  // The period line and the samples of a capture file, read by its format.
  std::pair<std::string, std::vector<int>> ReadCapture(const std::string& name) {
    // Samples start at index 2, after the signature and the period line. The bounds are tested
    // again in the expressions because a failed EXPECT does not leave the function, and l[0] or
    // l[1] of a short file would be out of range. A sample line that is no number makes std::stoi
    // throw, which fails the test.
    const std::vector<std::string> l = Lines(dir / name);
    std::vector<int> samples;
    for (size_t i = 2; i < l.size(); ++i) samples.push_back(std::stoi(l[i]));
    EXPECT_GE(l.size(), 2u);
    EXPECT_EQ(l.empty() ? "" : l[0], "WVFM");
    return {l.size() > 1 ? l[1] : "", samples};
  }
  // The lines of a VCD after $enddefinitions.
  std::vector<std::string> VcdBody(const std::string& name) {
    const std::vector<std::string> l = Lines(dir / name);
    // Without the marker the result is empty, so that it + 1 is never formed from the end iterator
    // and the caller's comparison fails as well.
    auto it = std::find(l.begin(), l.end(), "$enddefinitions $end");
    EXPECT_NE(it, l.end());
    return it == l.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 1, l.end());
  }
  // Imports and expects success.
  formats::ImportReport Import(const std::string& vcd, const std::string& capture,
                               std::vector<std::string> signals, double period) {
    formats::ImportReport report;
    std::string error;
    const int n = formats::ImportVcd(Path(vcd), Path(capture), signals, period, error, report);
    // ASSERT macros cannot stand in a function that returns a value, so after a failed import the
    // caller goes on with whatever the report holds.
    EXPECT_EQ(error, "");
    EXPECT_EQ(n, report.samples);
    return report;
  }
};

// The sample of four levels, channel 1 first ("1000": only channel 1 high, its bit clear).
int Levels(const char* high) {
  // 0x78 has all four channel bits set, which is all low. Each '1' takes away the bit of its
  // channel, 0x40 for the first down to 0x08 for the fourth: "0110" gives 120 - 32 - 16 = 72. The
  // text must have at least four characters.
  int v = 0x78;
  for (int c = 0; c < 4; ++c)
    if (high[c] == '1') v -= 0x40 >> c;
  return v;
}

// Channel bits 6..3 in sample order ("1" = bit set, that is the low level).
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> s(n);
  // A linear congruential generator on wrapping 32-bit arithmetic, so a seed gives the same
  // samples on every run. Bits 16 and up supply the channel bits; two other bits decide whether
  // the sample before is repeated, which happens for three of their four values. Sample 0 has none
  // before it and keeps its own value.
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<uint8_t>((seed >> 16) & 0x78);
    if ((seed >> 8) % 4 != 0 && i > 0) s[i] = s[i - 1];  // runs, as real signals have
  }
  return s;
}

TEST_F(VcdTest, ExportThenImportGivesTheSameSamples) {
  struct Case {
    const char* name;
    const char* period;
    std::vector<uint8_t> samples;
    // The unit expected in the VCD. The period must be a whole number of it: 1.250 us is 125 units
    // of 10 ns, but no whole number of 100 ns.
    const char* timescale;
  };
  std::vector<uint8_t> at_first(1000, 120), at_last(1000, 0x48), all_four(600, 120);
  // 0x38 clears bit 6, so CH1 is high in sample 0 alone and falls at sample 1. In at_last, 0x48
  // already has CH2 and CH3 high; 0x40 clears bit 3 too, so only CH4 rises, in the very last
  // sample.
  at_first[0] = 0x38;
  at_last.back() = 0x40;
  std::fill(all_four.begin() + 300, all_four.end(), 0);
  std::vector<uint8_t> with_other_bits = Pattern(500, 7);
  // 0x87 sets bit 7 and bits 2..0 in every third sample. They have no place in the VCD, so the
  // samples expected back are masked with 0x78.
  for (size_t i = 0; i < with_other_bits.size(); ++i) with_other_bits[i] |= (i % 3 == 0) ? 0x87 : 0;
  const Case cases[] = {
      {"no change at all", "     1.250", std::vector<uint8_t>(1000, 120), "10 ns"},
      {"a change at sample 0", "     5.000", at_first, "1 us"},
      {"a change at the last sample", "     0.001", at_last, "1 ns"},
      {"all four channels at once", "1234567.500", all_four, "100 ns"},
      {"40001 samples", "     0.800", Pattern(40001, 1), "100 ns"},
      {"bits 7 and 2..0 are not channels", "    12.000", with_other_bits, "1 us"},
  };
  for (const Case& c : cases) {
    // With period 0 the importer has to find the period itself. The case without changes shows
    // that time steps cannot be enough: its recording spans 1250 us with nothing in between, and
    // still 1.250 has to come back, from the period noted in the export's $comment.
    for (double period : {std::stod(c.period), 0.0}) {
      SCOPED_TRACE(std::string(c.name) + ", import period " + std::to_string(period));
      WriteCapture("source", c.period, c.samples);
      std::string error;
      ASSERT_EQ(formats::ExportVcd(Path("source"), Path("out.vcd"), error),
                static_cast<int>(c.samples.size()))
          << error;
      const std::vector<std::string> head = Lines(dir / "out.vcd");
      EXPECT_NE(
          std::find(head.begin(), head.end(), std::string("$timescale ") + c.timescale + " $end"),
          head.end());

      const formats::ImportReport r =
          Import("out.vcd", "back", {"CH1", "CH2", "CH3", "CH4"}, period);
      EXPECT_FALSE(r.truncated);
      const auto [period_line, samples] = ReadCapture("back");
      // Compared as text, blanks included, so the periods in the table have to be written just as
      // the importer writes them: three decimals, padded on the left to ten characters.
      EXPECT_EQ(period_line, c.period);
      std::vector<int> expected;
      for (uint8_t s : c.samples) expected.push_back(s & 0x78);
      EXPECT_EQ(samples, expected);
      EXPECT_TRUE(analyser::CheckCaptureFile("back"));
      EXPECT_EQ(Analyser().view.CaptureLength, c.samples.size());
    }
  }
}

// Every period a capture file holds (three decimals, 0.001 .. 1000000000 us): the VCD's times
// are on a grid of which the period is a whole number, so that time stamp i * period closes
// the recording, and the import gives back the period and the samples.
TEST_F(VcdTest, EveryPeriodOfACaptureFileRoundTripsOnAnExactGrid) {
  const char* periods[] = {"0.001",         "0.007",          "0.999",         "1.000",
                           "1.001",         "2.500",          "123.456",       "4503.599",
                           "33554432.001",  "99999999.999",   "800000001.515", "999999999.999",
                           "999999999.001", "1000000000.000", "123456789.123"};
  const std::vector<uint8_t> samples = Pattern(64, 3);
  for (const char* period : periods) {
    for (size_t n : {size_t{2}, samples.size()}) {
      for (double import_period : {0.0, std::stod(period)}) {
        SCOPED_TRACE(std::string(period) + " us, " + std::to_string(n) +
                     " samples, import period " + std::to_string(import_period));
        const std::vector<uint8_t> source(samples.begin(), samples.begin() + n);
        WriteCapture("source", period, source);
        std::string error;
        ASSERT_EQ(formats::ExportVcd(Path("source"), Path("out.vcd"), error), static_cast<int>(n))
            << error;
        // The last time stamp in femtoseconds is n periods exactly.
        const std::vector<std::string> lines = Lines(dir / "out.vcd");
        ASSERT_GE(lines.size(), 3u);
        // The third line of an export, after the $comment line at index 1. A further header line
        // before it would break this test.
        const std::string& timescale = lines[2];
        ASSERT_EQ(timescale.rfind("$timescale ", 0), 0u);
        // "$timescale " has 11 characters and " $end" has 5, hence the 16: from "$timescale 10 ns
        // $end" (21 characters) the 5 characters "10 ns" are left.
        const std::string unit = timescale.substr(11, timescale.size() - 16);
        // The products need more than 64 bits: 64 samples of 1000000000 us are 6.4e19 fs, above
        // even the unsigned 64-bit limit of about 1.8e19. A unit that is not in the map makes at()
        // throw and so fails the test.
        static const std::map<std::string, __int128> kFs = {
            {"fs", 1},          {"ps", 1000},          {"ns", 1000000},
            {"us", 1000000000}, {"ms", 1000000000000}, {"s", 1000000000000000}};
        const size_t blank = unit.find(' ');
        ASSERT_NE(blank, std::string::npos) << unit;
        const __int128 unit_fs = std::stoll(unit.substr(0, blank)) * kFs.at(unit.substr(blank + 1));
        const std::string text = period;
        // Integer arithmetic keeps the comparison exact. It relies on exactly three decimals in
        // the table: "1.001" becomes 1 * 1000 + 1 = 1001 ns, then 1001000000 fs, while "1.01"
        // would wrongly give the same.
        const __int128 period_fs =
            static_cast<__int128>(std::stoll(text.substr(0, text.find('.'))) * 1000 +
                                  std::stoll(text.substr(text.find('.') + 1))) *
            1000000;
        ASSERT_EQ(lines.back()[0], '#');
        EXPECT_TRUE(static_cast<__int128>(std::stoull(lines.back().substr(1))) * unit_fs ==
                    period_fs * static_cast<__int128>(n))
            << lines.back() << " at " << unit;

        const formats::ImportReport r =
            Import("out.vcd", "back", {"CH1", "CH2", "CH3", "CH4"}, import_period);
        const auto [period_line, back] = ReadCapture("back");
        // The table's periods are not padded, so the expected line is formatted here instead of
        // being compared with the source text.
        EXPECT_EQ(period_line, rtl::FormatReal(std::stod(period), 3, 10));
        std::vector<int> expected;
        for (uint8_t s : source) expected.push_back(s & 0x78);
        EXPECT_EQ(back, expected);
      }
    }
  }
}

TEST_F(VcdTest, VcdHoldsTheFirstLevelsInDumpvarsThenEachTimeAndEachChangeOnALineOfItsOwn) {
  // 120: all low; 56: channel 1 high; 0: all high.
  WriteCapture("c", "     1.250", {120, 120, 56, 0, 0, 120});
  std::string error;
  ASSERT_EQ(formats::ExportVcd(Path("c"), Path("c.vcd"), error), 6) << error;
  const std::vector<std::string> head = Lines(dir / "c.vcd");
  for (const char* decl : {"$var wire 1 ! CH1 $end", "$var wire 1 \" CH2 $end",
                           "$var wire 1 # CH3 $end", "$var wire 1 $ CH4 $end"}) {
    EXPECT_NE(std::find(head.begin(), head.end(), decl), head.end()) << decl;
  }
  // At 1.250 us per sample and 10 ns per unit, sample i is at i * 125. Samples 1 and 4 change
  // nothing, so there is no #125 and no #500. At #375 CH1 is high already and only the other three
  // are written. The closing #750 is 6 * 125, the end of the last sample, and without it the
  // length of the recording would be lost.
  EXPECT_EQ(VcdBody("c.vcd"),
            (std::vector<std::string>{"#0", "$dumpvars", "0!", "0\"", "0#", "0$", "$end", "#250",
                                      "1!", "#375", "1\"", "1#", "1$", "#625", "0!", "0\"", "0#",
                                      "0$", "#750"}));
}

TEST_F(VcdTest, APeriodOfNoWholeFemtosecondsIsRoundedOnTheFinestUnit) {
  // These numbers tell rounding rules apart. Rounding the period itself to 2 fs would give 2, 4, 6
  // and 8, and rounding halves to even would turn 4.5 into 4 instead of 5.
  WriteCapture("c", "0.0000000015", {120, 56, 120, 56});  // 1.5 fs per sample
  std::string error;
  ASSERT_EQ(formats::ExportVcd(Path("c"), Path("c.vcd"), error), 4) << error;
  const std::vector<std::string> head = Lines(dir / "c.vcd");
  EXPECT_NE(std::find(head.begin(), head.end(), "$timescale 1 fs $end"), head.end());
  // times 0, 1.5, 3, 4.5 and the end at 6, each rounded half away from zero
  EXPECT_EQ(VcdBody("c.vcd"),
            (std::vector<std::string>{"#0", "$dumpvars", "0!", "0\"", "0#", "0$", "$end", "#2",
                                      "1!", "#3", "0!", "#5", "1!", "#6"}));
}

TEST_F(VcdTest, CsvHasAHeaderAndOneRowPerSampleWithTheTimeInMicroseconds) {
  struct Case {
    const char* period;
    std::vector<uint8_t> samples;
    std::string csv;
  };
  const std::string header = "time_us,CH1,CH2,CH3,CH4\n";
  // A column holds 1 where the channel's bit is clear: 0x68 lacks only bit 4, which gives 0,0,1,0.
  // The times have as many decimals as the period, so 0.0001 us also turns the first time into
  // 0.0000. The last period needs 13 significant digits to come out unchanged.
  const Case cases[] = {
      {"     1.250",
       {120, 56, 0, 0x68},
       header + "0.000,0,0,0,0\n1.250,1,0,0,0\n2.500,1,1,1,1\n3.750,0,0,1,0\n"},
      {"0.0001", {0x78, 0x70}, header + "0.0000,0,0,0,0\n0.0001,0,0,0,1\n"},
      {"1000000000.000", {0}, header + "0.000,1,1,1,1\n"},
      {"800000001.5155", {120, 56}, header + "0.0000,0,0,0,0\n800000001.5155,1,0,0,0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    WriteCapture("c", c.period, c.samples);
    std::string error;
    EXPECT_EQ(formats::ExportCsv(Path("c"), Path("c.csv"), error),
              static_cast<int>(c.samples.size()))
        << error;
    EXPECT_EQ(Get(dir / "c.csv"), c.csv);
  }
}

TEST_F(VcdTest, ACaptureThatCannotBeExportedGivesAMessageAndLeavesTheOldOutput) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    const char* message;
  };
  const Case cases[] = {
      {"missing", "", "cannot open"},
      {"lower-case signature", "wvfm\r\n     1.250\r\n120\r\n", "not a capture file"},
      {"no period", "WVFM\r\nabc\r\n120\r\n", "line 2"},
      {"period 0", "WVFM\r\n     0.000\r\n120\r\n", "line 2"},
      {"not a number", "WVFM\r\n     1.250\r\n120\r\nabc\r\n", "line 4"},
      {"above 255", "WVFM\r\n     1.250\r\n256\r\n", "line 3"},
      {"an empty line", "WVFM\r\n     1.250\r\n120\r\n\r\n120\r\n", "line 4"},
      {"no samples", "WVFM\r\n     1.250\r\n", "no samples"},
      {"period too long", "WVFM\r\n1e12\r\n120\r\n", "outside"},
      {"period absurd, quoted as the file gives it", "WVFM\r\n  1e300 \r\n120\r\n120\r\n",
       "c, line 2: the sample period 1e300 is outside 0.000000001 .. 1000000000 microseconds"},
      {"period too short", "WVFM\r\n0.0000000001\r\n120\r\n",
       "line 2: the sample period 0.0000000001 is outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture of the case before has to go, or "missing" would find a file. The old outputs
    // are written anew for each case, so a change by one case cannot hide in the next.
    fs::remove(dir / "c");
    if (!c.content.empty()) Put(dir / "c", c.content);
    Put(dir / "old.vcd", "old");
    Put(dir / "old.csv", "old");
    std::string error;
    EXPECT_EQ(formats::ExportVcd(Path("c"), Path("old.vcd"), error), -1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(formats::ExportCsv(Path("c"), Path("old.csv"), error), -1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Get(dir / "old.vcd"), "old");
    EXPECT_EQ(Get(dir / "old.csv"), "old");
  }
  // The capture is now a good one, so the failure can only come from the output path, whose
  // directory does not exist.
  WriteCapture("c", "     1.250", {120});
  std::string error;
  EXPECT_EQ(formats::ExportVcd(Path("c"), Path("no_dir/x.vcd"), error), -1);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// VCDs as other tools write them: what becomes of each chosen signal.
TEST_F(VcdTest, ImportReadsTheVcdsOfOtherTools) {
  // The identifier of bus is the two characters %%, not a format escape. Shorter vector values are
  // filled with zeros on the left: after b11 the bus is 0011, so bus[1] is high and bus[3] low.
  const std::string simulator =
      "$date today $end\n$version sim $end\n$timescale 1ns $end\n"
      "$scope module top $end\n$var wire 1 clk! clk $end\n$var reg 4 %% bus [3:0] $end\n"
      "$scope module sub $end\n$var wire 1 s1 en $end\n$var real 64 r value $end\n"
      "$upscope $end\n$upscope $end\n$enddefinitions $end\n"
      "#0\n$dumpvars\n1clk! b1010 %% xs1 r1.5 r $end\n"
      "#10\n0clk! b11 %% 1s1\n#20\n1clk! zs1\n#30\n0clk! b0 %%\n#40\n";
  // An export of an earlier wavecap: all changes of one time on the line of its time stamp.
  const std::string wavecap_one_line =
      "$version wavecap $end\n"
      "$comment wavecap capture: 6 samples, sample period 1.250 us $end\n"
      "$timescale 10 ns $end\n$scope module wavecap $end\n$var wire 1 ! CH1 $end\n"
      "$var wire 1 \" CH2 $end\n$var wire 1 # CH3 $end\n$var wire 1 $ CH4 $end\n"
      "$upscope $end\n$enddefinitions $end\n"
      "#0 0! 0\" 0# 0$\n#250 1!\n#375 1\" 1# 1$\n#625 0! 0\" 0# 0$\n#750\n";
  const std::string sigrok =
      "$timescale 1 us $end\n$scope module libsigrok $end\n$var wire 1 ! D0 $end\n"
      "$var wire 1 \" D1 $end\n$upscope $end\n$enddefinitions $end\n"
      "#0 1! 0\"\nA0: 1.0000 V DC\n#5 0! 1\"\nA0: 10.000 V DC\n#10 H! L\"\n#15\n";
  struct Case {
    const char* name;
    const std::string& vcd;
    std::vector<std::string> signals;
    // In microseconds, so 0.01 is the simulator's 10 ns step; 0 leaves the period to the importer.
    double period;
    std::vector<int> samples;  // 120 - 64 = 56: channel 1 high ...
  };
  // Signals go to the channels in the order they are chosen: with D1 before D0, D1 is channel 1.
  // In the first case en starts as x and reads low, rises at 10 ns and stays high through z at 20
  // ns. With a 4 ns period clk is read at 0, 4, 8 (high), 12, 16 (low), 20, 24, 28 (high), 32 and
  // 36 (low); the closing stamp #40 gives no sample.
  const Case cases[] = {
      {"scopes, $dumpvars, long identifiers, x and z keep the level",
       simulator,
       {"clk", "en"},
       0.01,
       {Levels("1000"), Levels("0100"), Levels("1100"), Levels("0100")}},
      {"full names and bits of a vector",
       simulator,
       {"top.sub.en", "bus[1]", "top.bus[3]"},
       0.01,
       {Levels("0110"), Levels("1100"), Levels("1100"), Levels("1000")}},
      {"sampled between the changes",
       simulator,
       {"clk"},
       0.004,
       {56, 56, 56, 120, 120, 56, 56, 56, 120, 120}},
      {"sigrok: analog lines read past, h and l",
       sigrok,
       {"D1", "D0"},
       5,
       {Levels("0100"), Levels("1000"), Levels("0100")}},
      {"no names: the first 1-bit signals; period from the time steps",
       sigrok,
       {},
       0,
       {Levels("1000"), Levels("0100"), Levels("1000")}},
      {"an earlier wavecap export: the period it noted, changes on the time's line",
       wavecap_one_line,
       {},
       0,
       {Levels("0000"), Levels("0000"), Levels("1000"), Levels("1111"), Levels("1111"),
        Levels("0000")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(dir / "in.vcd", c.vcd);
    Import("in.vcd", "cap", c.signals, c.period);
    EXPECT_EQ(ReadCapture("cap").second, c.samples);
    EXPECT_TRUE(analyser::CheckCaptureFile("cap"));
  }
}

TEST_F(VcdTest, ARecordingLongerThan40001SamplesIsCutThere) {
  // An end at 40001 us gives samples at 0 .. 40000, which just fills the limit, so truncated must
  // stay false. One more unit sets it, and 2^62 tries an end of half the signed 64-bit range.
  for (long long end : {40001LL, 40002LL, 1LL << 62}) {
    SCOPED_TRACE(end);
    Put(dir / "long.vcd",
        "$timescale 1 us $end\n$var wire 1 ! a $end\n$enddefinitions $end\n"
        "#0 1!\n#40000 0!\n#" +
            std::to_string(end) + "\n");
    std::string error;
    bool truncated = false;
    EXPECT_EQ(formats::ImportVcd(Path("long.vcd"), Path("cap"), {"a"}, 1.0, error, truncated),
              40001)
        << error;
    EXPECT_EQ(truncated, end > 40001);
    const std::vector<int> s = ReadCapture("cap").second;
    ASSERT_EQ(s.size(), 40001u);
    // The fall at #40000 lands on the last sample that is kept, so an off-by-one in the cut or in
    // the sampling shows up here.
    EXPECT_EQ(s[39999], 0x78 - 0x40);
    EXPECT_EQ(s[40000], 0x78);
  }
}

TEST_F(VcdTest, AVcdThatCannotBeUsedGivesAMessageAndNoCapture) {
  const std::string head =
      "$timescale 1 ns $end\n$scope module m $end\n$var wire 1 ! a $end\n"
      "$var wire 8 # bus [7:0] $end\n$upscope $end\n"
      "$scope module n $end\n$var wire 1 ? a $end\n$upscope $end\n"
      "$enddefinitions $end\n";
  struct Case {
    const char* name;
    std::string vcd;
    std::vector<std::string> signals;
    double period;
    const char* message;
  };
  const Case cases[] = {
      {"no timescale",
       "$var wire 1 ! a $end\n$enddefinitions $end\n#0 1!\n",
       {"a"},
       1,
       "no $timescale"},
      {"a bad timescale", "$timescale 3 ns $end\n", {"a"}, 1, "$timescale"},
      {"no such signal", head + "#0\n", {"m.b"}, 1, "no signal \"m.b\" (it has m.a, m.bus"},
      {"a name in two scopes", head + "#0\n", {"a"}, 1, "full name"},
      {"a vector without a bit", head + "#0\n", {"bus"}, 1, "bus[0]"},
      {"a bit outside the vector", head + "#0\n", {"bus[8]"}, 1, "no bit 8"},
      {"five signals", head + "#0\n", {"m.a", "m.a", "m.a", "m.a", "m.a"}, 1, "at most four"},
      {"time goes back", head + "#0 1!\n#20\n#10\n", {"m.a"}, 1, "line 12: time goes back"},
      {"a broken time", head + "#1x\n", {"m.a"}, 1, "\"#1x\" is no time"},
      {"no time stamps", head + "1!\n", {"m.a"}, 1, "no time stamps"},
      {"a period below 1 ns", head + "#0\n#5\n", {"m.a"}, 0.0001, "0.001"},
      {"steps below 1 ns",
       "$timescale 1 ps $end\n$var wire 1 ! a $end\n$enddefinitions $end\n#0\n#7\n",
       {"a"},
       0,
       "less than 1 ns"},
      {"cut off in a declaration",
       "$timescale 1 ns $end\n$var wire 1 ! a\n",
       {"a"},
       1,
       "ends inside $var"},
      {"a token too long",
       head + "#0 1!\n" + std::string(70000, 'b') + "\n",
       {"m.a"},
       1,
       "longer than"},
      {"a bad declaration", "$timescale 1 ns $end\n$var wire x ! a $end\n", {"a"}, 1, "$var"},
      {"a value that is no level",
       head + "#0\nq!\n#10\n",
       {"m.a"},
       1,
       "line 11: \"q!\" is no value change"},
      {"a broken change on the line of its time",
       head + "#0 1! q!\n#10\n",
       {"m.a"},
       1,
       "line 10: \"q!\" is no value change"},
      {"a change of an undeclared identifier",
       head + "#0\n1!\n#5\n1%\n#10\n",
       {"m.a"},
       1,
       "line 13: \"1%\" changes \"%\", which no $var declares"},
      {"a level without an identifier",
       head + "#0\n1 !\n#10\n",
       {"m.a"},
       1,
       "line 11: \"1\" is a value change without an identifier"},
      {"a vector value of other characters",
       head + "#0\nb10q1 #\n#10\n",
       {"m.a"},
       1,
       "line 11: \"b10q1\" is no vector value"},
      {"a vector change of an undeclared identifier",
       head + "#0\nb101 %\n#10\n",
       {"m.a"},
       1,
       "line 11: \"b101 %\" changes \"%\""},
      {"a real change of an undeclared identifier",
       head + "#0\n\nr1.5 %\n#10\n",
       {"m.a"},
       1,
       "line 12: \"r1.5 %\" changes \"%\""},
      {"an undeclared identifier when the period comes from the file",
       head + "#0\n1%\n#10\n",
       {"m.a"},
       0,
       "line 11: \"1%\" changes \"%\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(dir / "bad.vcd", c.vcd);
    // Whatever exists under this name after the import was then made by this import.
    fs::remove(dir / "cap");
    std::string error;
    bool truncated = false;
    EXPECT_EQ(
        formats::ImportVcd(Path("bad.vcd"), Path("cap"), c.signals, c.period, error, truncated),
        -1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "cap"));
  }
}

}  // namespace

namespace {

// Damaged VCDs (bytes changed, cut short) end in a capture or a message, never worse.
TEST_F(VcdTest, DamagedVcdsEndInACaptureOrAMessage) {
  WriteCapture("c", "     1.250", Pattern(400, 21));
  std::string error;
  ASSERT_GT(formats::ExportVcd(Path("c"), Path("good.vcd"), error), 0) << error;
  const std::string good = Get(dir / "good.vcd");
  const std::string noise = "#$01bxz! \n:[]";
  uint32_t seed = 5;
  // The generator's low bits repeat after few steps, so they are shifted out before the modulo.
  // The fixed seed makes a failing round repeatable by its number.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 300; ++round) {
    std::string vcd = good;
    // One to eight bytes are overwritten, mostly with characters that mean something in a VCD, so
    // the damage reaches past the tokenizer. This comes before the cut below, which may leave an
    // empty text and with it a modulo by zero.
    for (int k = 0; k < 1 + round % 8; ++k) vcd[next() % vcd.size()] = noise[next() % noise.size()];
    if (round % 3 == 0) vcd.resize(next() % vcd.size());
    SCOPED_TRACE("round " + std::to_string(round));
    Put(dir / "bad.vcd", vcd);
    fs::remove(dir / "cap");
    formats::ImportReport report;
    error.clear();
    const int n = formats::ImportVcd(Path("bad.vcd"), Path("cap"), {}, 0, error, report);
    // Either outcome is fine, but it has to be consistent: a failure has a message and leaves no
    // file, a success gives a count within the limit that matches the samples in the file.
    if (n < 0) {
      EXPECT_NE(error, "");
      EXPECT_FALSE(fs::exists(dir / "cap"));
    } else {
      EXPECT_LE(n, 40001);
      EXPECT_EQ(ReadCapture("cap").second.size(), static_cast<size_t>(n));
    }
  }
}

}  // namespace

TEST_F(VcdTest, ANoteEndsTheCommentAndTheImportStillTakesTheNotedPeriod) {
  WriteCapture("c", "     0.250", Pattern(100, 1));
  // The note holds numbers of its own, one of them followed by "us" like the period. An import
  // that took the last such number of the comment would end up with 80.123 instead of 0.250.
  const char* note = "2.50 % of 40001 reads late, the worst by 80.123 us";
  std::string error;
  ASSERT_EQ(formats::ExportVcd(Path("c"), Path("c.vcd"), error, note), 100) << error;
  const std::vector<std::string> head = Lines(dir / "c.vcd");
  ASSERT_GE(head.size(), 2u);
  EXPECT_EQ(head[1],
            std::string("$comment wavecap capture: 100 samples, sample period 0.250 us; ") + note +
                " $end");
  Import("c.vcd", "back", {"CH1", "CH2", "CH3", "CH4"}, 0.0);
  EXPECT_EQ(ReadCapture("back").first, "     0.250");
}
