#include "batch/capture_formats.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "analyser/capture_file.h"
#include "formats/capture_format.h"

namespace {

namespace fs = std::filesystem;

struct CaptureFormatsTest : acqtest::CaptureFixture {
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void WriteCapture(const std::string& name, const std::string& period,
                    const std::vector<uint8_t>& samples) {
    std::string text = "WVFM\r\n" + period + "\r\n";
    for (uint8_t s : samples) text += std::to_string(s) + "\r\n";
    Put(dir / name, text);
  }
};

// Samples with runs and changes on every channel, and bits that are no channel's.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> s(n);
  uint32_t seed = 11;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<uint8_t>((seed >> 16) & 0xFF);
    if ((seed >> 8) % 3 != 0 && i > 0) s[i] = s[i - 1];
  }
  return s;
}

// The four levels wavecap shows of each sample, "1" for high, as "1,0,0,1".
std::vector<std::string> ShownRows(const std::vector<uint8_t>& samples) {
  std::vector<std::string> rows;
  for (uint8_t v : samples) {
    std::string r;
    for (int c = 1; c <= 4; ++c)
      r += std::string(c > 1 ? "," : "") + (formats::ShownLevel(v, c) ? "1" : "0");
    rows.push_back(r);
  }
  return rows;
}

bool HaveSigrok() {
  return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0;
}

// The rows of levels sigrok-cli reads from a file with the input module `input`.
std::vector<std::string> SigrokRows(const std::string& input, const std::string& path) {
  const std::string cmd = "sigrok-cli -I " + input + " -i '" + path + "' -O csv:header=false 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p != nullptr) {
    EXPECT_EQ(pclose(p), 0) << out;
  }
  std::vector<std::string> rows;
  std::istringstream in(out);
  const std::regex row("[01],[01],[01],[01]");
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, row)) rows.push_back(line);
  return rows;
}

// How sigrok-cli reads the modules that only write; a module that neither reads nor has an
// entry here is not checked, which the test reports.
const std::map<std::string, std::string, std::less<>> kSigrokInput = {
    {"csv", "csv:column_formats=t,4l:header=yes"},
};

// Every module of the list: a capture written by it is read back by the module itself where it
// reads (the same levels, the period kept) and by sigrok-cli where it only writes.
TEST_F(CaptureFormatsTest, EveryModuleWritesACaptureThatReadsBackAsTheSameLevels) {
  const std::vector<uint8_t> samples = Pattern(700);
  const formats::FormatList& list = batch::CaptureFormats();
  ASSERT_FALSE(list.modules().empty());
  for (const formats::CaptureFormat* f : list) {
    const std::string name(f->id);
    SCOPED_TRACE("module " + name);
    ASSERT_FALSE(f->extensions.empty());
    ASSERT_TRUE(f->read != nullptr || f->write != nullptr);
    EXPECT_EQ(list.Find(name), f);
    const std::string file = "out" + std::string(f->extensions[0]);
    if (f->read != nullptr) {
      EXPECT_EQ(list.ReadingFormatFor(Path("IN" + std::string(f->extensions[0]))), f);
    }
    if (f->write == nullptr) continue;
    EXPECT_EQ(list.WritingFormatFor(Path(file)), f);

    WriteCapture("cap", "     2.500", samples);
    std::string error;
    ASSERT_EQ(formats::ExportCapture(*f, Path("cap"), Path(file), error),
              static_cast<int>(samples.size()))
        << error;
    if (f->read != nullptr) {
      formats::ImportReport report;
      ASSERT_EQ(formats::ImportCapture(*f, Path(file), Path("back"), {}, error, report),
                static_cast<int>(samples.size()))
          << error;
      formats::CaptureContent back;
      ASSERT_TRUE(formats::ReadCaptureHostFile(Path("back"), back, error)) << error;
      EXPECT_EQ(back.period_text, "2.500");
      EXPECT_EQ(ShownRows(back.samples), ShownRows(samples));
      continue;
    }
    const auto input = kSigrokInput.find(name);
    ASSERT_NE(input, kSigrokInput.end()) << "nothing reads back what module " << name << " writes";
    if (!HaveSigrok()) {
      ADD_FAILURE() << "sigrok-cli is not installed: module " << name << " stays unchecked";
      continue;
    }
    EXPECT_EQ(SigrokRows(input->second, Path(file)), ShownRows(samples));
  }
}

// The list finds modules by name and by extension in any case, reading or writing, sigrok's
// session files among them from the start (no batch command has to run first).
TEST_F(CaptureFormatsTest, ModulesAreFoundByNameAndByExtension) {
  const formats::FormatList& list = batch::CaptureFormats();
  const formats::CaptureFormat* vcd = list.Find("vcd");
  const formats::CaptureFormat* csv = list.Find("csv");
  const formats::CaptureFormat* sr = list.Find("sr");
  ASSERT_NE(vcd, nullptr);
  ASSERT_NE(csv, nullptr);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(list.Find("VCD"), nullptr);
  const struct {
    const char* path;
    const formats::CaptureFormat* reads;
    const formats::CaptureFormat* writes;
  } cases[] = {
      {"/tmp/a.vcd", vcd, vcd},
      {"A.VCD", vcd, vcd},
      {"d.v/c.csv", nullptr, csv},
      {"x.Csv", nullptr, csv},
      {"dir.vcd/none", nullptr, nullptr},
      {"capture", nullptr, nullptr},
      {"a.vcd.txt", nullptr, nullptr},
      {"/x/cap.sr", sr, sr},
      {"CAP.SR", sr, sr},
      {"cap.sr/x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(list.ReadingFormatFor(c.path), c.reads);
    EXPECT_EQ(list.WritingFormatFor(c.path), c.writes);
  }
  EXPECT_EQ(list.ReadExtensions(), ".vcd and .sr");
  std::string error;
  formats::ImportReport report;
  WriteCapture("cap", "     1.000", {120});
  EXPECT_EQ(formats::ImportCapture(*csv, Path("cap"), Path("back"), {}, error, report), -1);
  EXPECT_NE(error.find("csv"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir / "back"));
}

// Every module says what it is (an id, a description, its extensions in lower case with their
// dot, the options it takes), and no two share an id, an extension or an option's name.
TEST(CaptureFormatList, EveryModuleIsDescribedAndNoneSharesAnIdOrExtension) {
  std::set<std::string_view> ids, extensions;
  for (const formats::CaptureFormat* f : batch::CaptureFormats()) {
    SCOPED_TRACE(std::string(f->id));
    EXPECT_FALSE(f->id.empty());
    EXPECT_FALSE(f->description.empty());
    EXPECT_TRUE(ids.insert(f->id).second);
    ASSERT_FALSE(f->extensions.empty());
    for (std::string_view e : f->extensions) {
      EXPECT_TRUE(e.size() > 1 && e[0] == '.') << e;
      EXPECT_EQ(e.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos) << e;
      EXPECT_TRUE(extensions.insert(e).second) << e;
    }
    std::set<std::string_view> options;
    for (const formats::FormatOption& o : f->options) {
      EXPECT_FALSE(o.id.empty());
      EXPECT_FALSE(o.description.empty());
      EXPECT_TRUE(options.insert(o.id).second) << o.id;
    }
    // A module that reads takes the import's request: the signals and the period.
    if (f->read != nullptr) {
      EXPECT_EQ(options, (std::set<std::string_view>{"signals", "period"}));
    }
  }
}

// The capture's own writer (log_data through DOS) and the host writer (imports, batch) give the
// same bytes for the same period and samples.
TEST_F(CaptureFormatsTest, BothCaptureWritersGiveTheSameBytes) {
  std::vector<uint8_t> samples = Pattern(300);
  std::replace(samples.begin(), samples.end(), analyser::kEmptySlot, uint8_t{253});  // ring gaps
  const double periods[] = {1.25, 0.0005, 0.0004, 2.5e-9, 1234567.5, 98765432.125, 1e9};
  for (const double period : periods) {
    SCOPED_TRACE(period);
    // Trigger in slot 255: ring slots 0..255 in order, then 256 .. the last index.
    std::vector<uint8_t> buf(acquisition::kSampleBufferSize, analyser::kEmptySlot);
    std::copy(samples.begin(), samples.end(), buf.begin());
    analyser::WriteCaptureFile(buf, 255, static_cast<uint16_t>(samples.size() - 1), period);
    formats::CaptureContent content;
    content.period_us = period;
    content.samples = samples;
    std::string error;
    ASSERT_TRUE(formats::WriteCaptureHostFile(Path("host"), content, error)) << error;
    const std::string dos = Get(dir / "log_data");
    EXPECT_EQ(Get(dir / "host"), dos);
    EXPECT_EQ(dos.rfind("WVFM\r\n", 0), 0u);
  }
}

}  // namespace
