// `--batch decode` over VCD and .sr files far deeper than a capture file: the annotations of
// the whole file against what sigrok-cli's UART decoder prints for the same file (sample
// numbers included), and the memory a run takes for a short and a long file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch_fixture.h"

namespace {

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr uint64_t kRateHz = 1000000;
constexpr int kBaud = 115200;

class DeepDecodeTest : public e2e::WavecapRunTest {
 protected:
  // A UART stream on "rx" at kBaud, sampled at kRateHz, `samples` long: pseudo-random bytes
  // with pseudo-random gaps, written as a VCD of its changes.
  void WriteUartVcd(const std::string& name, uint64_t samples) {
    std::ofstream f(P(name));
    f << "$timescale 1 us $end\n$scope module top $end\n$var wire 1 ! rx $end\n$upscope $end\n"
         "$enddefinitions $end\n#0\n1!\n";
    const double bit = static_cast<double>(kRateHz) / kBaud;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7fff;
    };
    int level = 1;
    double t = 100;
    while (t + 12 * bit < static_cast<double>(samples)) {
      const unsigned byte = next() & 0xff;
      for (int i = 0; i < 10; ++i) {
        const int v = i == 0 ? 0 : i == 9 ? 1 : (byte >> (i - 1)) & 1;
        if (v != level) f << '#' << static_cast<uint64_t>(t + i * bit) << '\n' << v << "!\n";
        level = v;
      }
      t += 10 * bit + static_cast<double>(next() % 20);
    }
    f << '#' << samples << '\n';
  }

  // What a shell command printed on stdout; its exit status in `status`.
  std::string Run(const std::string& command, int& status) {
    status = std::system((command + " >" + P("cmd.out") + " 2>" + P("cmd.err")).c_str());
    return Get(dir / "cmd.out");
  }

  // Our CSV annotations in sigrok-cli's "START-END uart-1: TEXT" lines.
  static std::string AsSigrokLines(const std::string& csv) {
    std::istringstream in(csv);
    std::string line, out;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream fields(line);
      for (std::string part; std::getline(fields, part, ',');) f.push_back(part);
      if (f.size() < 6) return out + "malformed row: " + line + "\n";
      out += f[1] + "-" + f[2] + " uart-1: " + f[5] + "\n";
    }
    return out;
  }

  // The peak resident memory in kB of a decode of `file`, measured by /usr/bin/time. A
  // sanitizer build keeps freed memory in a quarantine that grows with what the run frees; it
  // is turned off so that the figure is what the program itself holds.
  long PeakKb(const std::string& file) {
    int status = 0;
    Run("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" /usr/bin/time -f %M "
        "-o " +
            P("peak") + " '" + Program().string() + "' --batch decode " + P(file) +
            " --decoder uart:rx=CH1:baudrate=115200",
        status);
    EXPECT_EQ(status, 0) << Get(dir / "cmd.err");
    return std::stol("0" + Get(dir / "peak"));
  }
};

TEST_F(DeepDecodeTest, EveryAnnotationOfADeepFileIsTheOneSigrokCliPrints) {
  if (!HaveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  constexpr uint64_t kSamples = 3000000;
  WriteUartVcd("uart.vcd", kSamples);
  int status = 0;
  Run("sigrok-cli -I vcd -i " + P("uart.vcd") + " -o " + P("uart.sr"), status);
  ASSERT_EQ(status, 0) << Get(dir / "cmd.err");
  struct Case {
    const char* file;
    const char* sigrok_input;
  };
  for (const Case& c : {Case{"uart.vcd", "-I vcd -i "}, Case{"uart.sr", "-i "}}) {
    SCOPED_TRACE(c.file);
    const std::string theirs = Run(std::string("sigrok-cli ") + c.sigrok_input + P(c.file) +
                                       " -P uart:rx=rx:baudrate=115200 -A uart "
                                       "--protocol-decoder-samplenum",
                                   status);
    ASSERT_EQ(status, 0) << Get(dir / "cmd.err");
    const e2e::ProgramRun ours = Wavecap(std::string("--batch decode ") + c.file +
                                         " --decoder uart:rx=CH1:baudrate=115200 --format csv");
    ASSERT_EQ(ours.code, 0) << ours.Said();
    const std::string lines = AsSigrokLines(ours.out);
    // The stream runs to the end of the file, far past what a capture file holds.
    const size_t last = theirs.rfind('\n', theirs.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_GT(std::stoull(theirs.substr(last + 1)), kSamples - 1000);
    EXPECT_TRUE(lines == theirs) << "ours " << lines.size() << " bytes, sigrok-cli's "
                                 << theirs.size();
  }
}

TEST_F(DeepDecodeTest, TheChannelIsChosenByNameAsImportChoosesIt) {
  if (!HaveTool("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
  // rx is the second signal: the first, a constant, would decode to nothing.
  {
    std::ofstream f(P("two.vcd"));
    f << "$timescale 1 us $end\n$var wire 1 \" idle $end\n$var wire 1 ! rx $end\n"
         "$enddefinitions $end\n#0\n1\"\n1!\n";
  }
  WriteUartVcd("one.vcd", 200000);
  std::ifstream body(P("one.vcd"));
  std::string all((std::istreambuf_iterator<char>(body)), std::istreambuf_iterator<char>());
  std::ofstream(P("two.vcd"), std::ios::app) << all.substr(all.find("#0\n1!\n") + 6);
  int status = 0;
  const std::string theirs = Run("sigrok-cli -I vcd -i " + P("two.vcd") +
                                     " -P uart:rx=rx:baudrate=115200 -A uart "
                                     "--protocol-decoder-samplenum",
                                 status);
  ASSERT_EQ(status, 0) << Get(dir / "cmd.err");
  ASSERT_FALSE(theirs.empty());
  const e2e::ProgramRun ours = Wavecap(
      "--batch decode two.vcd --signals rx --decoder uart:rx=CH1:baudrate=115200 "
      "--format csv");
  ASSERT_EQ(ours.code, 0) << ours.Said();
  EXPECT_EQ(AsSigrokLines(ours.out), theirs);
  // A capture file has its four channels: --signals there is a bad command line.
  ASSERT_EQ(Wavecap("--batch capture --virtual-clock --samples 1000 --out cap").code, 0);
  const e2e::ProgramRun cap = Wavecap("--batch decode cap --signals rx --decoder uart:rx=CH1");
  EXPECT_EQ(cap.code, 2) << cap.Said();
  EXPECT_NE(cap.err.find("--signals picks the channels of a VCD or .sr file"), std::string::npos)
      << cap.Said();
  EXPECT_EQ(cap.out, "");
}

TEST_F(DeepDecodeTest, MemoryDoesNotGrowWithTheDepthOfTheFile) {
  constexpr uint64_t kShort = 500000, kLong = 4000000;
  WriteUartVcd("short.vcd", kShort);
  WriteUartVcd("long.vcd", kLong);
  const long short_kb = PeakKb("short.vcd"), long_kb = PeakKb("long.vcd");
  ASSERT_GT(short_kb, 0);
  // The whole file in memory would take at least a byte a sample more; a chunk at a time
  // takes the same whatever the depth, up to the chunk's own size.
  EXPECT_LT(long_kb - short_kb, static_cast<long>((kLong - kShort) / 1024 / 2))
      << short_kb << " kB for " << kShort << " samples, " << long_kb << " kB for " << kLong;
}

TEST_F(DeepDecodeTest, AFileThatCannotBeReadSaysWhyAndFailsLosingNothing) {
  WriteUartVcd("good.vcd", 1500000);
  std::ifstream body(P("good.vcd"));
  const std::string all((std::istreambuf_iterator<char>(body)), std::istreambuf_iterator<char>());
  // Broken past the first chunk: the period is taken from the whole file's time stamps first,
  // so the break is found before anything is written.
  std::ofstream(P("late.vcd")) << all.substr(0, all.rfind('#')) << "#1499990\nq!\n";
  std::ofstream(P("junk.sr")) << "not a session file\n";
  struct Case {
    const char* args;
    const char* said;
  };
  const Case cases[] = {
      {"late.vcd", "late.vcd, line "},
      {"good.vcd --signals nope", "good.vcd has no signal \"nope\" (it has top.rx)"},
      {"junk.sr", "junk.sr is not a sigrok session file"},
      {"missing.vcd", "cannot open missing.vcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const e2e::ProgramRun r =
        Wavecap(std::string("--batch decode ") + c.args + " --decoder uart:rx=CH1:baudrate=115200");
    EXPECT_EQ(r.code, 1) << r.Said();
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.Said();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.Said();
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Get(dir / "good.vcd"), all);
}

// Output that stops fitting on its file system, far into a deep file: one sentence, exit 1.
TEST_F(DeepDecodeTest, AFullStdoutIsToldOnce) {
  const std::filesystem::path small = dir / "small";
  std::filesystem::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  WriteUartVcd("uart.vcd", 2000000);
  int status = 0;
  Run("(cd '" + dir.string() + "' && '" + Program().string() +
          "' --batch decode uart.vcd --decoder uart:rx=CH1:baudrate=115200 >small/out.txt "
          "2>run.err)",
      status);
  umount(small.c_str());
  const std::string err = Get(dir / "run.err");
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  EXPECT_EQ(err,
            "wavecap: cannot write the results to the standard output: No space left on device\n");
}

}  // namespace
