// Our VCDs against the real tools: sigrok-cli reads the levels and times of the capture and
// counts its edges, GTKWave stores it and gives back every change at its time, and a recording of
// sigrok's demo device comes in as a capture that wavecap shows. Skipped where the tools
// are not installed (scripts/setup installs them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "formats/vcd_export.h"
#include "formats/vcd_import.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct ToolRun {
  int status = -1;
  std::string out, err;
};

struct SigrokTest : acqtest::CaptureFixture {
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  ToolRun Tool(const std::string& command) {
    ToolRun r;
    const std::string line =
        command + " >" + Path("tool.out") + " 2>" + Path("tool.err") + " </dev/null";
    r.status = std::system(line.c_str());
    r.out = Get(dir / "tool.out");
    r.err = Get(dir / "tool.err");
    return r;
  }
  void WriteCapture(const std::string& name, const std::string& period,
                    const std::vector<uint8_t>& samples) {
    std::string text = "WVFM\r\n" + period + "\r\n";
    for (uint8_t s : samples) text += std::to_string(s) + "\r\n";
    Put(dir / name, text);
  }
  void Export(const std::string& period, const std::vector<uint8_t>& samples) {
    WriteCapture("cap", period, samples);
    std::string error;
    ASSERT_EQ(formats::ExportVcd(Path("cap"), Path("out.vcd"), error),
              static_cast<int>(samples.size()))
        << error;
  }
};

// Sample rows of sigrok-cli's CSV output (the lines of 0/1 fields) and its sample rate.
std::vector<std::string> CsvRows(const std::string& out, long long& rate) {
  std::vector<std::string> rows;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("META samplerate: ", 0) == 0) rate = std::stoll(l.substr(17));
    if (!l.empty() && (l[0] == '0' || l[0] == '1')) rows.push_back(l);
  }
  return rows;
}

std::string Row(uint8_t sample, int channels = 4) {
  std::string r;
  for (int c = 1; c <= channels; ++c)
    r += std::string(c > 1 ? "," : "") + (formats::ShownLevel(sample, c) ? "1" : "0");
  return r;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<uint8_t>((seed >> 16) & 0x78);
    if ((seed >> 8) % 4 != 0 && i > 0) s[i] = s[i - 1];
  }
  return s;
}

struct Capture {
  const char* name;
  const char* period;
  std::vector<uint8_t> samples;
  int downsample;  // timescale units per sample
};

std::vector<Capture> Captures() {
  std::vector<uint8_t> at_last(300, 120);
  at_last.back() = 0;
  return {
      {"1.25 us on a 10 ns timescale", "     1.250", Pattern(3000, 3), 125},
      {"5 us on a 1 us timescale", "     5.000", Pattern(500, 4), 5},
      {"a change at the last sample", "     2.000", at_last, 2},
      {"40001 samples of 0.8 us on 100 ns", "     0.800", Pattern(40001, 5), 8},
  };
}

TEST_F(SigrokTest, SigrokReadsTheLevelsOfEverySampleAtItsTime) {
  if (!HaveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  for (const Capture& c : Captures()) {
    SCOPED_TRACE(c.name);
    Export(c.period, c.samples);
    const ToolRun r = Tool("sigrok-cli -I vcd:downsample=" + std::to_string(c.downsample) + " -i " +
                           Path("out.vcd") + " -O csv:header=false");
    ASSERT_EQ(r.status, 0) << r.err;
    long long rate = 0;
    const std::vector<std::string> rows = CsvRows(r.out, rate);
    // row i lies at i / rate seconds: the rate is one sample per period
    EXPECT_EQ(rate, std::llround(1e6 / std::stod(c.period)));
    ASSERT_EQ(rows.size(), c.samples.size());
    for (size_t i = 0; i < rows.size(); ++i)
      ASSERT_EQ(rows[i], Row(c.samples[i])) << "sample " << i;
  }
}

TEST_F(SigrokTest, SigrokCountsTheEdgesOfEachChannel) {
  if (!HaveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  std::vector<uint8_t> samples = Pattern(2000, 11);
  for (uint8_t& s : samples) s |= 0x08;  // channel 4 stays low: no edges
  Export("     1.250", samples);
  for (int channel = 1; channel <= 4; ++channel) {
    SCOPED_TRACE("CH" + std::to_string(channel));
    int edges = 0;
    for (size_t i = 1; i < samples.size(); ++i)
      edges +=
          formats::ShownLevel(samples[i], channel) != formats::ShownLevel(samples[i - 1], channel);
    if (channel == 4) {
      EXPECT_EQ(edges, 0);
    } else {
      EXPECT_GT(edges, 10);
    }
    const ToolRun r = Tool("sigrok-cli -I vcd -i " + Path("out.vcd") + " -P counter:data=CH" +
                           std::to_string(channel) + " -A counter=edge_counts");
    ASSERT_EQ(r.status, 0) << r.err;
    int last = 0;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("counter-1: ", 0) == 0) last = std::stoi(l.substr(11));
    EXPECT_EQ(last, edges) << r.out.substr(0, 200);
  }
}

// Value changes by time, and within one time by signal name.
using Timeline = std::map<long long, std::map<std::string, char>>;

std::vector<std::string> Events(const Timeline& at) {
  std::vector<std::string> events;
  for (const auto& [t, values] : at)
    for (const auto& [name, v] : values)
      events.push_back(std::to_string(t) + " " + name + "=" + std::string(1, v));
  return events;
}

// The scalar value changes of a VCD, the signals by their declared names whatever
// identifiers the writer chose, and its last time stamp.
Timeline ReadChanges(const std::string& vcd, long long& end) {
  Timeline at;
  std::map<std::string, std::string> names;  // identifier -> name
  std::istringstream in(vcd);
  std::string tok;
  bool body = false;
  long long now = 0;
  end = -1;
  while (in >> tok) {
    if (tok == "$var") {
      std::string type, width, id, name;
      in >> type >> width >> id >> name;
      names[id] = name;
    } else if (tok == "$enddefinitions") {
      body = true;
    } else if (!body || tok[0] == '$') {
      continue;
    } else if (tok[0] == '#') {
      now = end = std::stoll(tok.substr(1));
    } else {
      const auto name = names.find(tok.substr(1));
      at[now][name == names.end() ? "undeclared " + tok.substr(1) : name->second] = tok[0];
    }
  }
  return at;
}

// GTKWave's vcd2fst stores our VCD and fst2vcd writes out every change at its time again.
TEST_F(SigrokTest, GtkwaveReadsEveryChangeOfOurVcdAtItsTime) {
  if (!HaveTool("vcd2fst") || !HaveTool("fst2vcd"))
    GTEST_SKIP() << "vcd2fst and fst2vcd (gtkwave) are not installed";
  struct Case {
    Capture capture;
    double units;  // timescale units per sample
  };
  std::vector<Case> cases;
  for (const Capture& c : Captures()) cases.push_back({c, static_cast<double>(c.downsample)});
  cases.push_back({{"times rounded on 1 fs", "0.0000000015", Pattern(100, 9), 1}, 1.5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capture.name);
    const std::vector<uint8_t>& s = c.capture.samples;
    Export(c.capture.period, s);
    fs::remove(dir / "out.fst");
    ToolRun r = Tool("vcd2fst " + Path("out.vcd") + " " + Path("out.fst"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = Tool("fst2vcd " + Path("out.fst"));
    ASSERT_EQ(r.status, 0) << r.err;
    long long end = 0;
    const Timeline back = ReadChanges(r.out, end);

    // The first levels at 0, then each change of a channel at its sample's time.
    Timeline expected;
    for (size_t i = 0; i < s.size(); ++i) {
      const long long t = std::llround(static_cast<double>(i) * c.units);
      for (int ch = 1; ch <= 4; ++ch) {
        const bool level = formats::ShownLevel(s[i], ch);
        if (i == 0 || level != formats::ShownLevel(s[i - 1], ch))
          expected[t]["CH" + std::to_string(ch)] = level ? '1' : '0';
      }
    }
    EXPECT_GE(expected.size(), 2u);  // changes after the first levels
    EXPECT_EQ(Events(back), Events(expected));
    // The recording ends where its last sample does.
    EXPECT_EQ(end, std::llround(static_cast<double>(s.size()) * c.units));
  }
}

TEST_F(SigrokTest, ARecordingOfSigroksDemoDeviceComesInAsACaptureThatShows) {
  if (!HaveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  ToolRun r = Tool("sigrok-cli -d demo --samples 1000 -O vcd -o " + Path("demo.vcd"));
  ASSERT_EQ(r.status, 0) << r.err;
  formats::ImportReport report;
  std::string error;
  ASSERT_EQ(formats::ImportVcd(Path("demo.vcd"), Path("demo"), {}, 0, error, report), 1000)
      << error;
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(report.signals, (std::vector<std::string>{"libsigrok.D0", "libsigrok.D1",
                                                      "libsigrok.D2", "libsigrok.D3"}));
  EXPECT_TRUE(analyser::CheckCaptureFile("demo"));
  EXPECT_EQ(Analyser().view.CaptureLength, 1000);

  // The same levels as sigrok itself reads from the recording (200 kHz on a 1 us timescale).
  EXPECT_EQ(report.period_us, 5.0);
  r = Tool("sigrok-cli -I vcd:downsample=5 -i " + Path("demo.vcd") + " -O csv:header=false");
  ASSERT_EQ(r.status, 0) << r.err;
  long long rate = 0;
  const std::vector<std::string> rows = CsvRows(r.out, rate);
  const std::vector<std::string> lines = Lines(dir / "demo");
  ASSERT_EQ(lines.size(), 1002u);
  ASSERT_EQ(rows.size(), 1000u);
  for (size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i].substr(0, 7), Row(static_cast<uint8_t>(std::stoi(lines[i + 2]))))
        << "sample " << i;
}

}  // namespace
