// Session files (.sr) written and read through libsigrok, checked with sigrok-cli: it reads our
// files back with their channel names, rate and levels, and our reader takes its files.
#include "devices/sigrok_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devices/sigrok_cli.h"
#include "devices/sigrok_probe.h"
#include "devices/sr_zip.h"

namespace {

namespace fs = std::filesystem;

using sigroktest::Bits;
using sigroktest::HaveSigrokCli;
using sigroktest::Shell;

// Round-trips port bytes through WriteSigrokSession and ReadSigrokSession, using files in a
// temporary directory made afresh for each test. Pattern makes the bytes, and Levels turns one
// channel of them into a string of 0 and 1, the form in which they are compared with what Bits
// takes from sigrok-cli's output. Channel 0 is bit 0x40, channel 3 is bit 0x08, and a set bit
// means low: byte 0x20 reads 1 on channel 0 and 0 on channel 1. The last two tests give the reader
// faulty files and check its messages. Tests that run sigrok-cli skip when it is not installed.
std::string Levels(const std::vector<uint8_t>& s, int ch) {
  std::string r;
  for (uint8_t b : s) r += (b & (0x40 >> ch)) ? '0' : '1';
  return r;
}

struct SessionFiles : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("wc_sr_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Tests below rely on names that must not exist yet, such as missing.sr, so a directory left
    // by an earlier process with the same id is emptied first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string P(const std::string& n) const { return (dir / n).string(); }
};

// Port bytes whose four channels move differently (a clear bit is high).
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> s(n);
  // A fixed start value gives the same bytes on every run, so a failure can be repeated.
  uint32_t x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // Bit k of the mask is channel k. Channel 0 flips every 3 samples, channel 1 every 7, channel
    // 2 is pseudo-random and channel 3 is high for 5 samples in 97. At i = 3, channel 0 is high (3
    // / 3 = 1), channel 1 low (3 / 7 = 0) and channel 3 high (3 < 5), so swapped channels would
    // show up.
    unsigned high = ((i / 3) & 1) | ((i / 7) & 1) << 1 | ((x >> 20) & 1) << 2 | ((i % 97) < 5) << 3;
    s[i] = devices::SigrokPortByte(high);
  }
  return s;
}

TEST_F(SessionFiles, SigrokCliReadsNamesRateAndLevels) {
  if (!HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup)";
  const auto samples = Pattern(40001);
  std::string error;
  ASSERT_TRUE(devices::WriteSigrokSession(P("cap.sr"), 24000000, {"CH1", "CH2", "CH3", "CH4"},
                                          samples.data(), samples.size(), error))
      << error;
  EXPECT_FALSE(fs::exists(P("cap.sr.tmp")));
  // 2>&1 puts sigrok-cli's own error text into the string, so a failed check prints it.
  const std::string show = Shell("sigrok-cli -i " + P("cap.sr") + " --show 2>&1");
  EXPECT_NE(show.find("Samplerate: 24000000"), std::string::npos) << show;
  for (const char* ch : {"- CH1: logic", "- CH2: logic", "- CH3: logic", "- CH4: logic"})
    EXPECT_NE(show.find(ch), std::string::npos) << show;
  const std::string bits = Shell("sigrok-cli -i " + P("cap.sr") + " -O bits:width=0 2>&1");
  EXPECT_NE(bits.find("at 24 MHz"), std::string::npos) << bits.substr(0, 200);
  auto m = Bits(bits);
  for (int ch = 0; ch < 4; ch++) {
    const std::string name = "CH" + std::to_string(ch + 1);
    // A channel missing from the output gives an empty string from the map, which fails the
    // comparison instead of stopping the test.
    EXPECT_EQ(m[name], Levels(samples, ch)) << name;
  }
}

TEST_F(SessionFiles, WrittenFileReadsBackExactly) {
  const auto samples = Pattern(5000);
  std::string error;
  ASSERT_TRUE(devices::WriteSigrokSession(P("a.sr"), 3000000, {"D0", "D1", "clk", "data"},
                                          samples.data(), samples.size(), error))
      << error;
  devices::SigrokRecording r;
  // An empty signal list takes the file's own channels in order, and the limit of 40001 lies above
  // the 5000 samples, so nothing is cut.
  ASSERT_TRUE(devices::ReadSigrokSession(P("a.sr"), {}, 40001, r, error)) << error;
  EXPECT_EQ(r.rate_hz, 3000000u);
  EXPECT_EQ(r.channels, (std::vector<std::string>{"D0", "D1", "clk", "data"}));
  EXPECT_EQ(r.samples, samples);
  EXPECT_FALSE(r.truncated);

  // Chosen signals in another order, and a limit.
  ASSERT_TRUE(devices::ReadSigrokSession(P("a.sr"), {"data", "D0"}, 1000, r, error)) << error;
  // The same recording object is filled a second time, so these checks also show that the first
  // read's channels and samples are replaced.
  EXPECT_EQ(r.channels, (std::vector<std::string>{"data", "D0"}));
  ASSERT_EQ(r.samples.size(), 1000u);
  EXPECT_TRUE(r.truncated);
  for (size_t i = 0; i < 1000; i++) {
    // The place in the request decides the port channel: "data" was written as channel 3 and comes
    // back as 0, "D0" was 0 and comes back as 1.
    EXPECT_EQ(Levels({r.samples[i]}, 0), Levels({samples[i]}, 3)) << i;
    EXPECT_EQ(Levels({r.samples[i]}, 1), Levels({samples[i]}, 0)) << i;
    EXPECT_EQ(Levels({r.samples[i]}, 2), "0") << i;  // no signal: low
  }
}

TEST_F(SessionFiles, ReadsWhatSigrokCliRecordedFromTheDemoDevice) {
  if (!HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup)";
  Shell("sigrok-cli -d demo --samples 10000 --config samplerate=250k -C D0,D1,D2,D3,D4,D5 -o " +
        P("demo.sr") + " 2>&1");
  // The result of the recording command is not looked at, so a failed recording is caught here.
  ASSERT_TRUE(fs::exists(P("demo.sr")));
  // Both readers take the same recorded file, so the test needs no knowledge of the signals the
  // demo device makes.
  auto m = Bits(Shell("sigrok-cli -i " + P("demo.sr") + " -O bits:width=0 2>&1"));
  devices::SigrokRecording r;
  std::string error;
  // D5 lies beyond the first four channels and is asked for before D2, so the reader has to go by
  // name and not by position.
  ASSERT_TRUE(devices::ReadSigrokSession(P("demo.sr"), {"D5", "D2"}, 40001, r, error)) << error;
  EXPECT_EQ(r.rate_hz, 250000u);
  ASSERT_EQ(r.samples.size(), 10000u);
  EXPECT_EQ(Levels(r.samples, 0), m["D5"]);
  EXPECT_EQ(Levels(r.samples, 1), m["D2"]);
  ASSERT_TRUE(devices::ReadSigrokSession(P("demo.sr"), {}, 40001, r, error)) << error;
  // With six channels in the file and no choice made, the first four are taken.
  EXPECT_EQ(r.channels, (std::vector<std::string>{"D0", "D1", "D2", "D3"}));
  for (int ch = 0; ch < 4; ch++) {
    EXPECT_EQ(Levels(r.samples, ch), m[std::string(1, 'D') + std::to_string(ch)]);
  }
}

TEST_F(SessionFiles, BadFilesAndNamesSayWhy) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reader opens it.
  std::ofstream(P("text.sr")) << "WVFM\r\n     1.000\r\n200\r\n";
  const auto samples = Pattern(100);
  std::string error;
  // Without names the writer uses CH1 to CH4, which the CH9 case below expects to see listed.
  ASSERT_TRUE(
      devices::WriteSigrokSession(P("ok.sr"), 1000000, {}, samples.data(), samples.size(), error))
      << error;
  struct Case {
    std::string path;
    std::vector<std::string> signals;
    const char* says;
  };
  const Case cases[] = {
      {P("missing.sr"), {}, "no such file"},
      {P("text.sr"), {}, "not a sigrok session file"},
      {P("ok.sr"), {"CH9"}, "no logic channel CH9 (its channels: CH1 CH2 CH3 CH4)"},
      {P("ok.sr"), {"CH1", "CH2", "CH3", "CH4", "CH1"}, "at most four"},
  };
  for (const Case& c : cases) {
    devices::SigrokRecording r;
    EXPECT_FALSE(devices::ReadSigrokSession(c.path, c.signals, 40001, r, error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A file that cannot be written leaves the old one.
  fs::create_directories(dir / "ro");
  ASSERT_TRUE(devices::WriteSigrokSession(P("ro/old.sr"), 1000000, {}, samples.data(),
                                          samples.size(), error));
  const auto before = fs::file_size(dir / "ro/old.sr");
  // The directory loses its write permission, not the file: old.sr can still be looked up, but no
  // name can be created or replaced beside it.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not held back by permission bits, so the refusal is expected only from other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(
        devices::WriteSigrokSession(P("ro/old.sr"), 1000000, {}, samples.data(), 10, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  }
  // Without write permission back, TearDown could not delete old.sr when run by an ordinary user.
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_EQ(fs::file_size(dir / "ro/old.sr"), before);
  EXPECT_FALSE(devices::WriteSigrokSession(P("zero.sr"), 0, {}, samples.data(), 10, error));
  EXPECT_NE(error.find("sample rate"), std::string::npos);
}

// Session files made by hand, each with one fault: the message says what is wrong and quotes
// only what libsigrok gave as an error or a warning, never a line it logged by the way (the
// rate a file sets, before it fails on the file's sample width).
TEST_F(SessionFiles, HandMadeFilesQuoteOnlyTheLibrarysErrors) {
  using sigroktest::SrMetadata;
  using sigroktest::ZipOf;
  std::string chunk;
  // Counts 0 to 255 four times, one byte per sample, so the low four bits pass through all 16
  // level combinations.
  for (int i = 0; i < 1024; i++) chunk += static_cast<char>(i & 0xFF);
  struct Case {
    const char* name;
    std::string zip;
    std::string says;  // after the path; the whole message when `exact`
    bool exact;
  };
  // The extra metadata line follows the defaults and overrides them, so "unitsize=0" wins over
  // "unitsize=1" and the rest stays valid. The badini case is compared by its start only, since
  // the parser's own words follow.
  const Case cases[] = {
      {"unit0.sr",
       ZipOf({{"version", "2"}, {"metadata", SrMetadata("unitsize=0\n")}, {"logic-1-1", chunk}}),
       " is not a sigrok session file", true},
      {"probes0.sr",
       ZipOf(
           {{"version", "2"}, {"metadata", SrMetadata("total probes=0\n")}, {"logic-1-1", chunk}}),
       " is not a sigrok session file", true},
      {"nometa.sr", ZipOf({{"version", "2"}, {"logic-1-1", chunk}}),
       " is not a sigrok session file", true},
      {"badini.sr", ZipOf({{"version", "2"}, {"metadata", "[global\nx"}, {"logic-1-1", chunk}}),
       " is not a sigrok session file (session-file: Failed to parse metadata", false},
      {"nochunk.sr", ZipOf({{"version", "2"}, {"metadata", SrMetadata()}}),
       " holds no logic samples", true},
      {"rate0.sr",
       ZipOf({{"version", "2"}, {"metadata", SrMetadata("samplerate=0\n")}, {"logic-1-1", chunk}}),
       " does not give its sample rate", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sigroktest::WriteFile(P(c.name), c.zip));
    devices::SigrokRecording r;
    std::string error;
    EXPECT_FALSE(devices::ReadSigrokSession(P(c.name), {}, 40001, r, error));
    if (c.exact)
      EXPECT_EQ(error, P(c.name) + c.says);
    else
      EXPECT_EQ(error.rfind(P(c.name) + c.says, 0), 0u) << error;
  }
  // The same file with a good sample width reads: the faults above are the only ones.
  ASSERT_TRUE(sigroktest::WriteFile(
      P("good.sr"), ZipOf({{"version", "2"}, {"metadata", SrMetadata()}, {"logic-1-1", chunk}})));
  devices::SigrokRecording r;
  std::string error;
  ASSERT_TRUE(devices::ReadSigrokSession(P("good.sr"), {}, 40001, r, error)) << error;
  EXPECT_EQ(r.rate_hz, 1000000u);
  EXPECT_EQ(r.channels, (std::vector<std::string>{"A", "B", "C", "D"}));
  ASSERT_EQ(r.samples.size(), 1024u);
  // Only the low four bits belong to probes A to D, so sample 0x1F must read like 0x0F, all four
  // high.
  for (size_t i = 0; i < r.samples.size(); i++)
    ASSERT_EQ(r.samples[i], devices::SigrokPortByte(i & 0xF)) << i;
}

}  // namespace
