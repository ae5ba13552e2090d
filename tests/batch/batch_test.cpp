#include "batch/batch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "decode/traffic.h"
#include "devices/devices.h"
#include "devices/sigrok_probe.h"
#include "display/file_chooser.h"
#include "display/main_screen.h"
#include "display/measurements.h"
#include "display/read_command.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "formats/capture_content.h"
#include "hosts/program_options.h"
#include "pc/pc.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "rtl/numbers.h"
#include "rtl/options.h"
#include "rtl/text.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"
#include "wavecap/program.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;
using namespace acquisition;

// Splits at white space and knows no quotes, so an argument, including the path of the temporary
// directory, must not contain a blank.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// ---- the command line -----------------------------------------------------------------------

// Parses a batch command line beside the options every program takes, as wavecap does; `shared`
// gets those of them that the line holds, each with its value.
bool ParseBatch(const std::string& line, batch::BatchOptions& opt, std::vector<std::string>& shared,
                std::string& error) {
  hosts::ProgramOptions program;
  rtl::OptionTable tables[] = {hosts::SharedOptionTable(program, {.probe = true, .printers = true}),
                               rtl::StandardOptions(program.asked)};
  // Wraps each option's take function so that it notes the option's name, and its value unless it
  // is a flag, before the real one runs. `flag` is worked out here from the option's own
  // description, since the callback sees only the value given. The callbacks refer to `shared` and
  // the tables are local, so neither may be used after the parse below.
  for (rtl::OptionTable& t : tables)
    for (rtl::Option& o : t.options)
      o.take = [&shared, name = o.name, flag = o.value.empty(),
                take = o.take](const std::string& value) {
        shared.push_back(name);
        if (!flag) shared.push_back(value);
        return take(value);
      };
  return batch::ParseBatchOptions(Words(line), opt, {&tables[0], &tables[1]}, error);
}

TEST(BatchOptions, CommandLinesThatParse) {
  struct Case {
    const char* line;
    batch::BatchCommand command;
    std::string out, input;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {"capture", batch::BatchCommand::Capture, batch::kBatchDefaultOut, "", {}},
      {"capture --out c.cap --vcd c.vcd --csv c.csv --png c.png --timeout 2 --virtual-clock",
       batch::BatchCommand::Capture,
       "c.cap",
       "",
       {}},
      {"capture --probe parport:/dev/parport0 --mono --drive C=/tmp --samples 1000",
       batch::BatchCommand::Capture,
       batch::kBatchDefaultOut,
       "",
       {"--probe", "parport:/dev/parport0", "--mono", "--drive", "C=/tmp"}},
      {"measure pulses --channel 4 --seconds 2", batch::BatchCommand::Measure, "", "", {}},
      {"import in.vcd --signals D0,D1 --period 0.5 --out c.cap",
       batch::BatchCommand::Import,
       "c.cap",
       "in.vcd",
       {}},
      {"export c.cap --csv c.csv", batch::BatchCommand::Export, "", "c.cap", {}},
      {"decode c.cap --decoder uart:rx=CH1 --format csv",
       batch::BatchCommand::Decode,
       "",
       "c.cap",
       {}},
      {"decode --list-decoders", batch::BatchCommand::Decode, "", "", {}},
      {"decode --list-decoders uart", batch::BatchCommand::Decode, "", "uart", {}},
      {"--help", batch::BatchCommand::None, "", "", {"--help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    batch::BatchOptions opt;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(ParseBatch(c.line, opt, rest, error)) << error;
    EXPECT_EQ(opt.command, c.command);
    EXPECT_EQ(opt.out, c.out);
    EXPECT_EQ(opt.input, c.input);
    EXPECT_EQ(rest, c.rest);
  }
  batch::BatchOptions opt;
  std::vector<std::string> rest;
  std::string error;
  ASSERT_TRUE(ParseBatch("measure pulses --channel 4 --seconds 2.5", opt, rest, error));
  EXPECT_EQ(opt.measure, batch::BatchMeasure::Pulses);
  EXPECT_EQ(opt.channel, 4);
  EXPECT_EQ(opt.seconds, 2.5);
  ASSERT_TRUE(ParseBatch("import a.vcd --out b --signals top.clk,bus[3]", opt, rest, error));
  EXPECT_EQ(opt.signals, (std::vector<std::string>{"top.clk", "bus[3]"}));
  ASSERT_TRUE(
      ParseBatch("decode c.cap --decoder i2c:scl=CH1:sda=CH2 --decoder eeprom24xx --format json",
                 opt, rest, error));
  EXPECT_EQ(opt.decoders, (std::vector<std::string>{"i2c:scl=CH1:sda=CH2", "eeprom24xx"}));
  EXPECT_EQ(opt.decode_format, "json");
  EXPECT_FALSE(opt.list_decoders);
  // "wavecap --help --batch": the help asked for before --batch needs no command either.
  EXPECT_TRUE(batch::ParseBatchOptions({}, opt, {}, error, true)) << error;
  EXPECT_EQ(opt.command, batch::BatchCommand::None);
  EXPECT_FALSE(batch::ParseBatchOptions({}, opt, {}, error, false));
  EXPECT_NE(error.find("needs a command"), std::string::npos) << error;
}

TEST(BatchOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    const char* line;
    const char* says;
  };
  const Case cases[] = {
      {"", "needs a command"},
      {"scan", "the commands are"},
      {"--out x capture", "name the command first"},
      {"capture extra", "unexpected \"extra\""},
      {"capture --samples 999", "1000..40000"},
      {"capture --samples 40001", "1000..40000"},
      {"capture --samples 2000.5", "1000..40000"},
      {"capture --timebase -1", "above 0"},
      {"capture --timebase 10us", "above 0"},
      {"capture --trigger pattern:101", "the trigger is"},
      {"capture --trigger pattern:10x1", "the trigger is"},
      {"capture --trigger channel:C5+", "the trigger is"},
      {"capture --trigger rising", "the trigger is"},
      {"capture --timeout 0", "seconds above 0"},
      {"capture --out", "needs a value"},
      {"capture --channel 2", "no option of capture"},
      {"capture --colour red", "unknown option --colour"},
      {"capture --headless", "unknown option --headless"},
      {"measure", "needs what to measure"},
      {"measure volts", "frequency, pulses or duty"},
      {"measure frequency --channel 5", "1..4"},
      {"measure frequency --seconds 20", "gate"},
      {"measure duty --channel 2", "channel 1 only"},
      {"measure pulses --png p.png", "no option of measure"},
      {"import", "the VCD file"},
      {"import a.vcd", "--out FILE"},
      {"import a.vcd --out c --signals A,,B", "one to four names"},
      {"import a.vcd --out c --signals A,B,C,D,E", "one to four names"},
      {"import a.vcd --out c --period 0.0001", "at least 0.001"},
      {"export c.cap", "--vcd FILE or --csv FILE"},
      {"export c.cap --vcd a.vcd --timeout 3", "no option of export"},
      {"decode", "the capture file to read"},
      {"decode c.cap", "needs --decoder"},
      {"decode c.cap --decoder uart:rx", "is no KEY=VALUE"},
      {"decode c.cap --decoder :rx=CH1", "name the decoder first"},
      {"decode c.cap --decoder uart:rx=CH1:rx=CH2", "rx is given twice"},
      {"decode c.cap --decoder uart:rx=CH1:format=\xff", "\"format=\\xff\" is no plain UTF-8"},
      {"decode c.cap --decoder uart:rx=CH1 --format xml", "text, csv or json"},
      {"decode --list-decoders --decoder uart:rx=CH1", "give no --decoder"},
      {"decode c.cap --decoder uart:rx=CH1 --annotations =rx-data", "name a decoder of the"},
      {"decode c.cap --decoder uart:rx=CH1 --annotations uart=rx-data:", "an empty or"},
      {"decode c.cap --decoder uart:rx=CH1 --annotations uart,uart", "uart is named twice"},
      {"decode c.cap --decoder uart:rx=CH1 --vcd a.vcd", "no option of decode"},
      {"capture --decoder uart:rx=CH1", "no option of capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    batch::BatchOptions opt;
    std::vector<std::string> rest;
    std::string error;
    EXPECT_FALSE(ParseBatch(c.line, opt, rest, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A sample byte whose channels show these levels (true: high, a clear bit).
uint8_t SampleShowing(const std::array<bool, 4>& high) {
  uint8_t s = 0;
  // Channels count from 1 in kChannelMask and from 0 in the array. Levels {true, false, true,
  // false} set the masks of channels 2 and 4.
  for (int c = 1; c <= 4; ++c)
    if (!high[c - 1]) s |= analyser::kChannelMask[c];
  return s;
}

// The trigger texts say levels as wavecap shows them, over every combination of levels.
TEST(BatchOptions, TriggersFireOnTheLevelsTheyName) {
  struct Case {
    const char* text;
    std::function<bool(const std::array<bool, 4>&)> fires;
  };
  // The first digit of a pattern is channel 1, so pattern:1010 fires for just one of the 16
  // combinations, channels 1 and 3 high. A channel trigger without a sign means high, and C3, CH2
  // and a bare 4 are all accepted as channel names.
  const Case cases[] = {
      {"pattern:1010", [](auto& h) { return h[0] && !h[1] && h[2] && !h[3]; }},
      {"pattern:0000", [](auto& h) { return !h[0] && !h[1] && !h[2] && !h[3]; }},
      {"channel:C1+", [](auto& h) { return h[0]; }},
      {"channel:C3", [](auto& h) { return h[2]; }},
      {"channel:CH2-", [](auto& h) { return !h[1]; }},
      {"channel:4-", [](auto& h) { return !h[3]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int mode = 0;
    uint8_t value = 0;
    ASSERT_TRUE(batch::ParseTrigger(c.text, mode, value));
    // Bit 0 of the counter is channel 1. The trigger code and the plain condition in the table
    // must agree on each combination, so a trigger that fires too often fails just like one that
    // misses.
    for (int bits = 0; bits < 16; ++bits) {
      const std::array<bool, 4> high{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                     (bits & 8) != 0};
      SCOPED_TRACE("levels " + std::to_string(bits));
      EXPECT_EQ(TriggerFires(mode, value, SampleShowing(high), 0), c.fires(high));
    }
  }
  int mode = 0;
  uint8_t value = 9;
  ASSERT_TRUE(batch::ParseTrigger("any", mode, value));
  EXPECT_EQ(mode, 1);
}

// ---- running the commands ---------------------------------------------------------------------

void ResetPrograms() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

// Batch commands on the virtual clock, in a temporary start directory (drive C:).
struct BatchRun : ::testing::Test {
  fs::path dir;
  pc::Config cfg;

  void SetUp() override {
    ResetPrograms();
    std::string tmpl = (fs::path(::testing::TempDir()) / "batch_XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX, so it needs the string's own buffer and the
    // name is read back from it.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    // Paths are later compared as text with those in messages, so symbolic links on the way to the
    // temporary directory are resolved once, here.
    dir = fs::canonical(tmpl);
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
  }
  void TearDown() override {
    ResetPrograms();
    // The form with an error code does not throw, so a directory that cannot be removed does not
    // fail a test that passed.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  batch::BatchResult Run(const std::string& line) {
    // Resets before the run and not after it, so that a test can still look at state such as
    // CaptureData() once Run has returned.
    ResetPrograms();
    batch::BatchOptions opt;
    std::vector<std::string> rest;
    std::string error;
    EXPECT_TRUE(ParseBatch(line, opt, rest, error)) << error;
    // Timeouts and gate times then pass in machine time, without real waiting. What the shared
    // options set is dropped with this function's locals, so a --probe in the line would be parsed
    // without effect; tests choose the probe through cfg.
    opt.virtual_clock = true;
    return batch::RunBatch(opt, cfg);
  }
  static std::string Said(const batch::BatchResult& r) {
    std::string s = r.output;
    for (const std::string& m : r.messages) s += "message: " + m + "\n";
    return s;
  }
  static void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static formats::CaptureContent Read(const std::string& path) {
    formats::CaptureContent c;
    std::string error;
    EXPECT_TRUE(formats::ReadCaptureHostFile(path, c, error)) << error;
    return c;
  }
};

// Channel 1 comes first, the same order as the digits of a pattern trigger, so the conditions in
// the tables can use h[0] for it.
std::array<bool, 4> Levels(uint8_t sample) {
  return {formats::ShownLevel(sample, 1), formats::ShownLevel(sample, 2),
          formats::ShownLevel(sample, 3), formats::ShownLevel(sample, 4)};
}

// Each trigger stops the wait at the first sample that meets it; the reported position, the
// period and the sample count are those of the file written.
TEST_F(BatchRun, CaptureStopsAtTheFirstSampleThatMeetsTheTrigger) {
  struct Case {
    const char* trigger;
    std::function<bool(const std::array<bool, 4>&)> meets;
  };
  const Case cases[] = {
      {"pattern:0110", [](auto& h) { return !h[0] && h[1] && h[2] && !h[3]; }},
      {"channel:C1-", [](auto& h) { return !h[0]; }},
      {"channel:C4+", [](auto& h) { return h[3]; }},
      {"channel:C3-", [](auto& h) { return !h[2]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    const batch::BatchResult r = Run(std::string("capture --samples 1000 --timebase 5 --out ") +
                                     Path("c.cap") + " --trigger " + c.trigger);
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    const formats::CaptureContent file = Read(Path("c.cap"));
    // Compared before the file's samples are indexed below, because trigger_sample comes from the
    // result and not from the file.
    ASSERT_EQ(r.samples, static_cast<int>(file.samples.size()));
    EXPECT_EQ(r.period_us, file.period_us);
    EXPECT_NEAR(file.period_us, 5.0, 0.1);
    ASSERT_GT(r.trigger_sample, 0);
    // trigger_sample counts from 0, hence the extra 1. If it were 10, the file would hold 756
    // samples, so --samples 1000 does not promise 1000 of them when the trigger comes early.
    EXPECT_EQ(r.samples, r.trigger_sample + 1 + 745);  // 745 samples after the trigger
    EXPECT_TRUE(c.meets(Levels(file.samples[r.trigger_sample])));
    // The first sample is never tested; every other one before the trigger failed the test.
    for (int i = 1; i < r.trigger_sample; ++i)
      ASSERT_FALSE(c.meets(Levels(file.samples[i]))) << "sample " << i;
    EXPECT_NE(r.output.find("trigger: sample " + std::to_string(r.trigger_sample) + "\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("period: " + rtl::FormatReal(file.period_us, 3) + " us\n"),
              std::string::npos);
  }
}

// In batch no key can come, so arming waits for none: a capture that fits its timeout is made
// within it, on the simulated probe as on a device (the timeout counts machine time from
// before Start, and a wait of its own at arming would take more than the whole timeout).
TEST_F(BatchRun, ArmingWaitsForNoKeySoACaptureThatFitsItsTimeoutIsMade) {
  struct Case {
    const char* probe;
    const char* line;
  };
  const Case cases[] = {
      {"sim", "capture --samples 1000 --timebase 100 --timeout 0.15 --trigger any"},
      {"sigrok:demo", "capture --samples 1000 --timebase 100 --timeout 0.15 --trigger any"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    cfg.probe = c.probe;
    const batch::BatchResult r = Run(c.line);
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    EXPECT_EQ(r.samples, r.trigger_sample + 1 + 745);
    EXPECT_EQ(analyser::Hardware().SettleLooks, 0);
  }
}

// "log_data" is the program's capture: --out another file leaves it as it was, or absent.
TEST_F(BatchRun, CaptureToAnotherFileLeavesLogDataAsItWas) {
  struct Case {
    const char* what;
    bool log_data_before;
    std::string out;
  };
  const Case cases[] = {
      {"another file, log_data there", true, "other.cap"},
      {"another file, no log_data", false, "other.cap"},
      {"log_data itself", true, "log_data"},
  };
  const std::string old = "WVFM\r\n     1.000\r\n120\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are removed first, since the cases share one directory and an output of the case
    // before would hide one that was not written.
    std::error_code ec;
    fs::remove(dir / "log_data", ec);
    fs::remove(dir / "other.cap", ec);
    if (c.log_data_before) Put(dir / "log_data", old);
    const batch::BatchResult r = Run("capture --samples 1000 --out " + Path(c.out));
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    EXPECT_EQ(Read(Path(c.out)).samples.size(), static_cast<size_t>(r.samples));
    if (c.out != "log_data") {
      // "(none)" stands for a file that is absent, so one comparison covers both rules: an
      // existing log_data keeps its bytes, and a missing one is not created.
      EXPECT_EQ(fs::exists(dir / "log_data") ? Get(dir / "log_data") : "(none)",
                c.log_data_before ? old : "(none)");
    }
    // The temporary file must be gone whichever name the capture ends up under.
    EXPECT_FALSE(fs::exists(dir / "log_data.$$$"));
  }
}

// What happens to the files of a directory, as the kernel tells it: per name, one letter per
// event in order (O opened, R closed after reading, W closed after writing, C created, T renamed
// to it, F renamed from it, D deleted).
class FileEvents {
 public:
  explicit FileEvents(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(),
                                IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_CREATE |
                                    IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE),
              0);
  }
  ~FileEvents() { close(fd_); }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  std::map<std::string, std::string> Take() {
    std::map<std::string, std::string> out;
    alignas(inotify_event) char buf[64 * 1024];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0) {
          std::string& seen = out[e->name];
          const std::pair<uint32_t, char> letters[] = {
              {IN_OPEN, 'O'},     {IN_CLOSE_NOWRITE, 'R'}, {IN_CLOSE_WRITE, 'W'}, {IN_CREATE, 'C'},
              {IN_MOVED_TO, 'T'}, {IN_MOVED_FROM, 'F'},    {IN_DELETE, 'D'}};
          for (const auto& [mask, letter] : letters)
            if (e->mask & mask) seen += letter;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
    return out;
  }

 private:
  int fd_;
};

size_t Count(const std::string& events, const std::string& letters) {
  size_t n = 0;
  for (char c : events) n += letters.find(c) != std::string::npos;
  return n;
}

// A batch capture writes its --out once and never reads it back (the exports and the report
// take the capture itself); "log_data" is only read, for the main screen shown before Start,
// unless it is the --out, and then no temporary file of it is made either. So no end of the
// program at any point can leave the new capture in "log_data" or take an older one from it.
TEST_F(BatchRun, ACaptureWritesItsOutOnceAndOpensLogDataOnlyToReadIt) {
  struct Case {
    const char* what;
    bool log_data_before;
    std::string out;
  };
  const Case cases[] = {
      {"another file, log_data there", true, "other.cap"},
      {"another file, no log_data", false, "other.cap"},
      {"log_data itself", true, "log_data"},
  };
  const std::string old = "WVFM\r\n     1.000\r\n120\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const char* f : {"log_data", "other.cap", "c.vcd", "c.csv"}) fs::remove(dir / f, ec);
    if (c.log_data_before) Put(dir / "log_data", old);
    FileEvents events(dir);
    const batch::BatchResult r = Run("capture --samples 1000 --timebase 10 --out " + Path(c.out) +
                                     " --vcd " + Path("c.vcd") + " --csv " + Path("c.csv"));
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    const std::map<std::string, std::string> seen = events.Take();
    std::string all;
    for (const auto& [name, letters] : seen) all += name + ": " + letters + "\n";
    SCOPED_TRACE(all);
    const std::string out_events = seen.count(c.out) ? seen.at(c.out) : "";
    // Written once: one file closed after writing or renamed into place.
    EXPECT_EQ(Count(out_events, "WT"), 1u);
    if (c.out != "log_data") {
      // Never read back (for "log_data" the run-time's file layer looks at it after the rename).
      EXPECT_EQ(out_events.find_first_of("OR", out_events.find_first_of("WT")), std::string::npos);
      const std::string log_events = seen.count("log_data") ? seen.at("log_data") : "";
      EXPECT_EQ(Count(log_events, "WCTFD"), 0u);
      EXPECT_EQ(fs::exists(dir / "log_data") ? Get(dir / "log_data") : "(none)",
                c.log_data_before ? old : "(none)");
      for (const auto& [name, letters] : seen)
        EXPECT_TRUE(name == "log_data" || name.rfind("log_data", 0) != 0) << name;
    }
    EXPECT_EQ(Read(Path(c.out)).samples.size(), static_cast<size_t>(r.samples));
  }
}

// The same capture (the simulated probe under the virtual clock) to "log_data", to another
// file and to a device: the same capture file, exports, screen picture and report, whichever
// file it went to, and nothing else is left in the directory.
TEST_F(BatchRun, ACaptureToAnotherFileIsTheCaptureItWouldHaveBeenInLogData) {
  struct Made {
    std::string cap, vcd, csv, png, output;
  };
  std::vector<Made> made;
  for (const std::string out : {"log_data", "other.cap", "/dev/null"}) {
    SCOPED_TRACE(out);
    std::error_code ec;
    for (const char* f : {"log_data", "other.cap", "c.vcd", "c.csv", "c.png"})
      fs::remove(dir / f, ec);
    const batch::BatchResult r =
        Run("capture --samples 2000 --trigger channel:C3+ --timebase 5 --out " + Path(out) +
            " --vcd " + Path("c.vcd") + " --csv " + Path("c.csv") + " --png " + Path("c.png"));
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    ASSERT_TRUE(r.messages.empty());
    std::string output = r.output;
    output.replace(output.find(Path(out)), Path(out).size(), "OUT");
    made.push_back(
        {Get(Path(out)), Get(Path("c.vcd")), Get(Path("c.csv")), Get(Path("c.png")), output});
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> want = {"c.csv", "c.png", "c.vcd"};
    if (out == "log_data" || out == "other.cap") want.push_back(out);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
  }
  ASSERT_EQ(made.size(), 3u);
  EXPECT_GT(made[0].cap.size(), 2000u * 3);
  EXPECT_TRUE(made[0].cap == made[1].cap);
  for (size_t i = 1; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(made[0].vcd == made[i].vcd);
    EXPECT_TRUE(made[0].csv == made[i].csv);
    EXPECT_TRUE(made[0].png == made[i].png);
    EXPECT_EQ(made[0].output, made[i].output);
  }
}

TEST_F(BatchRun, CaptureFailuresSayWhyAndWriteNothing) {
  const std::string old = "WVFM\r\n     1.000\r\n120\r\n";
  struct Case {
    const char* what;
    std::string line;
    std::string probe;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {"no trigger", "capture --samples 1000 --timeout 0.3", "none", batch::kBatchTimedOut,
       "no trigger within 0.300 s"},
      {"faster than the machine", "capture --timebase 0.001", "sim", batch::kBatchUsage,
       "this machine samples every"},
      {"longer than the timeout", "capture --timebase 100 --timeout 1", "sim", batch::kBatchUsage,
       "longer than the timeout"},
      {"a probe that cannot be opened", "capture", "parport:" + Path("no-such-port"),
       batch::kBatchFailed, "no-such-port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(dir / "log_data", old);
    cfg.probe = c.probe;
    const batch::BatchResult r = Run(c.line + " --out " + Path("c.cap"));
    SCOPED_TRACE(Said(r));
    EXPECT_EQ(r.exit_code, c.code);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find(c.says), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "c.cap"));
    EXPECT_EQ(Get(dir / "log_data"), old);
  }
}

// A probe at the input port (and the output port below it) whose every 40th read holds the
// machine up by `stall_ns` first, as a host that takes the CPU away does; channel 1 changes
// every 10 reads, so "any" fires.
class StallingProbe : public pc::PortDevice, public pc::Machine::PartBase {
 public:
  explicit StallingProbe(int64_t stall_ns) : stall_ns_(stall_ns) {}
  uint8_t In(uint16_t) override {
    ++reads_;
    // Reads 1 to 9 give 00h, 10 to 19 give 40h, 20 to 29 give 00h again, and so on.
    return (reads_ / 10) % 2 == 0 ? 0x00 : 0x40;
  }
  void Out(uint16_t, uint8_t) override {}
  // reads_ counts the reads already done, so the + 1 stands for the one about to happen: at 39 the
  // next is the 40th and takes the stall on top of its usual 1000 ns.
  int64_t BusTimeNs() const override { return (reads_ + 1) % 40 == 0 ? 1000 + stall_ns_ : 1000; }

 private:
  int64_t stall_ns_;
  int64_t reads_ = 0;
};

// wavecap --batch capture of a probe that holds reads up: the warning on stderr, the "late"
// line and the end of the VCD's $comment carry the same figures, the capture's own; a capture
// of the same probe without stalls says nothing of the kind anywhere.
TEST_F(BatchRun, ALateCaptureSaysSoEverywhereAndAnOnTimeOneNowhere) {
  struct Case {
    const char* what;
    const char* timebase;
    int64_t stall_ns;
    double least_share, most_share;  // of the reads late, in percent
  };
  const Case cases[] = {
      // A read held up 60 us at 20 us a read: the next one is 41 us late, the one after it
      // 21 us, then they are on time again: 2 in 40.
      {"held up every 40th read, 20 us", " --timebase 20", 60'000, 4.5, 5.5},
      {"held up every 40th read, the fastest rate", "", 60'000, 10.0, 100.0},
      {"never held up, 20 us", " --timebase 20", 0, 0.0, 0.0},
      {"never held up, the fastest rate", "", 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cfg.probe = "stalling";
    cfg.attach_probe = [stall = c.stall_ns](pc::Machine& m, const pc::Config& config) {
      StallingProbe& p = m.AddPart<StallingProbe>(stall);
      m.MapPorts(static_cast<uint16_t>(config.input_port - 1), config.input_port, &p);
    };
    const batch::BatchResult r = Run(std::string("capture --samples 4000") + c.timebase +
                                     " --out " + Path("c.cap") + " --vcd " + Path("c.vcd"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = batch::ReportBatch(r);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE("stdout:\n" + out + "stderr:\n" + err);
    ASSERT_EQ(code, batch::kBatchOk);
    const std::string vcd = Get(dir / "c.vcd");
    const size_t comment = vcd.find("$comment");
    ASSERT_NE(comment, std::string::npos);
    const std::string comment_text = vcd.substr(comment, vcd.find("$end", comment) - comment);

    const acquisition::CaptureState& s = acquisition::CaptureData();
    const double share = 100.0 * s.LateSamples / s.Samples;
    EXPECT_GE(share, c.least_share);
    EXPECT_LE(share, c.most_share);
    if (c.stall_ns == 0) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(out.find("late"), std::string::npos);
      EXPECT_EQ(comment_text.find("late"), std::string::npos) << comment_text;
      continue;
    }
    const std::string figures = acquisition::LateFigures(s.Timing());
    EXPECT_NE(figures.find(std::to_string(s.Samples) + " reads late"), std::string::npos);
    EXPECT_NE(out.find("\nlate: " + figures + "\n"), std::string::npos);
    EXPECT_NE(
        err.find("wavecap: warning: " + figures + ": the capture's times are not to be trusted\n"),
        std::string::npos);
    EXPECT_NE(comment_text.find("; " + figures), std::string::npos) << comment_text;
  }
}

// The live measurements of each channel of the simulated probe against its settings.
TEST_F(BatchRun, MeasurementsReadTheProbesSignals) {
  const auto channels = pc::Config::DefaultChannels();
  for (int ch = 1; ch <= 4; ++ch) {
    const pc::ChannelSignal& s = channels[ch - 1];
    SCOPED_TRACE("channel " + std::to_string(ch) + ", " + std::to_string(s.hz) + " Hz");
    const std::string c = " --channel " + std::to_string(ch);
    // No gate time is given, so the default applies, and the tolerance below follows from it: 19
    // ticks of about 55 ms are a little over a second, which makes one step roughly 0.96 Hz.
    batch::BatchResult r = Run("measure frequency" + c);
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    // Steps of 1 / (19 ticks) Hz
    EXPECT_NEAR(r.value, s.hz, 1.0 / (19 * display::kTickSeconds) + 0.01);
    r = Run("measure pulses --seconds 0.5" + c);
    SCOPED_TRACE(Said(r));
    ASSERT_EQ(r.exit_code, batch::kBatchOk);
    // Half a second sees half the frequency in pulses. Where the gate opens within a period can
    // add or lose one, hence the tolerance of 1.
    EXPECT_NEAR(r.value, s.hz * 0.5, 1.0);
  }
  const batch::BatchResult r = Run("measure duty --seconds 0.1");
  SCOPED_TRACE(Said(r));
  ASSERT_EQ(r.exit_code, batch::kBatchOk);
  // The setting is a fraction and the result a percentage. Only channel 1 is compared because the
  // duty measurement reads no other.
  EXPECT_NEAR(r.value, channels[0].duty * 100, 0.5);
  EXPECT_NE(r.output.find("duty: " + rtl::FormatReal(r.value, 1) + " %\n"), std::string::npos);
}

TEST_F(BatchRun, MeasurementsOfAnInputWithoutEdges) {
  // Stays in cfg for the three runs below. Zero edges are a valid answer for a frequency or a
  // pulse count, but a duty cycle needs edges to measure between, so that command waits and ends
  // at its timeout.
  cfg.probe = "none";
  batch::BatchResult r = Run("measure frequency --seconds 0.3");
  EXPECT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
  EXPECT_EQ(r.value, 0);
  r = Run("measure pulses --seconds 0.3");
  EXPECT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
  EXPECT_EQ(r.value, 0);
  r = Run("measure duty --timeout 0.5");
  EXPECT_EQ(r.exit_code, batch::kBatchTimedOut) << Said(r);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_NE(r.messages[0].find("no edges within 0.500 s"), std::string::npos);
}

TEST_F(BatchRun, ImportAndExportOfFilesTheyCannotUse) {
  Put(dir / "no-timescale.vcd", "$var wire 1 ! a $end\n$enddefinitions $end\n#0\n1!\n#10\n");
  Put(dir / "not-a-capture", "WVFX\r\n     1.000\r\n1\r\n");
  Put(dir / "empty", "WVFM\r\n     1.000\r\n");
  // The files fail at different points: a VCD without a time scale, a wrong signature, a right
  // signature without samples, and two that do not exist. Each must give one message and an empty
  // output.
  const struct {
    std::string line;
    const char* says;
  } cases[] = {
      {"import " + Path("no-timescale.vcd") + " --out " + Path("c.cap"), "timescale"},
      {"import " + Path("missing.vcd") + " --out " + Path("c.cap"), "missing.vcd"},
      {"export " + Path("not-a-capture") + " --vcd " + Path("c.vcd"), "not a capture file"},
      {"export " + Path("missing") + " --csv " + Path("c.csv"), "missing"},
      {"export " + Path("empty") + " --csv " + Path("c.csv"), "holds no samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const batch::BatchResult r = Run(c.line);
    EXPECT_EQ(r.exit_code, batch::kBatchFailed) << Said(r);
    EXPECT_EQ(r.output, "");
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find(c.says), std::string::npos) << r.messages[0];
    EXPECT_FALSE(fs::exists(dir / "c.cap") || fs::exists(dir / "c.vcd") ||
                 fs::exists(dir / "c.csv"));
  }
}

// The reader is chosen by the file's extension, or by its content when the extension is none
// that a module reads or writes; a file no module reads is refused as such.
TEST_F(BatchRun, ImportReadsVcdAndSigrokFilesAndSaysSoForAnyOther) {
  const std::string vcd =
      "$timescale 1 us $end\n$var wire 1 ! a $end\n$enddefinitions $end\n#0 1!\n#1 0!\n#2\n";
  Put(dir / "cap.csv", "time_us,CH1,CH2,CH3,CH4\n0.000,0,0,0,0\n");
  Put(dir / "cap.CSV", "time_us,CH1,CH2,CH3,CH4\n0.000,0,0,0,0\n");
  Put(dir / "vcd.csv", vcd);
  Put(dir / "capture", "WVFM\r\n     1.000\r\n120\r\n");
  Put(dir / "notes.txt", "hello\n");
  Put(dir / "empty", "");
  Put(dir / "dump", vcd);
  Put(dir / "dump.txt", "\n  " + vcd);
  const struct {
    const char* file;
    std::string says;  // empty: imported
  } cases[] = {
      {"cap.csv", ": import reads .vcd and .sr files"},
      {"cap.CSV", ": import reads .vcd and .sr files"},
      {"vcd.csv", ": import reads .vcd and .sr files"},
      {"capture", ": import reads .vcd and .sr files"},
      {"notes.txt", ": import reads .vcd and .sr files"},
      {"empty", ": import reads .vcd and .sr files"},
      {"dump", ""},
      {"dump.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove(dir / "c.cap");
    const batch::BatchResult r = Run("import " + Path(c.file) + " --out " + Path("c.cap"));
    if (c.says.empty()) {
      EXPECT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
      EXPECT_NE(r.output.find("samples: 2\n"), std::string::npos) << r.output;
      continue;
    }
    EXPECT_EQ(r.exit_code, batch::kBatchFailed) << Said(r);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.messages, std::vector<std::string>{Path(c.file) + c.says});
    EXPECT_FALSE(fs::exists(dir / "c.cap"));
  }
  // A file that cannot be opened is one the VCD reader says it cannot open.
  const batch::BatchResult r = Run("import " + Path("missing") + " --out " + Path("c.cap"));
  ASSERT_EQ(r.messages.size(), 1u) << Said(r);
  EXPECT_EQ(r.messages[0].rfind("cannot open " + Path("missing") + ": ", 0), 0u) << r.messages[0];
}

// Names out of the file or the command line reach the terminal with their control bytes as
// \xNN, on stdout and in messages.
TEST_F(BatchRun, ImportShowsControlBytesOfSignalNamesAsEscapes) {
  const std::string evil = "\x1b]2;pwned\a\x1b[2J";
  const std::string shown = "\\x1b]2;pwned\\x07\\x1b[2J";
  Put(dir / "e.vcd", "$timescale 1 us $end\n$scope module " + evil + " $end\n$var wire 1 ! " +
                         evil + " $end\n$enddefinitions $end\n#0 1!\n#2\n");
  batch::BatchResult r = Run("import " + Path("e.vcd") + " --out " + Path("c.cap"));
  EXPECT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
  EXPECT_NE(r.output.find("signals: " + shown + "." + shown + "\n"), std::string::npos)
      << rtl::Printable(r.output);
  r = Run("import " + Path("e.vcd") + " --out " + Path("c.cap") + " --signals x" + evil);
  EXPECT_EQ(r.exit_code, batch::kBatchFailed) << Said(r);
  EXPECT_EQ(r.messages, std::vector<std::string>{Path("e.vcd") + " has no signal \"x" + shown +
                                                 "\" (it has " + shown + "." + shown + ")"});
}

// A malformed line of the input: a message that names the file and the line, exit 1, nothing
// printed and no file written.
TEST_F(BatchRun, MalformedLinesAreRefusedWithTheirLineNumberAndNothingWritten) {
  const std::string head =
      "$timescale 1 us $end\n$var wire 1 ! a $end\n$var wire 4 # bus $end\n"
      "$enddefinitions $end\n#0\n";
  const std::string import = " --out " + Path("c.cap");
  const std::string vcd = " --vcd " + Path("c.vcd"), csv = " --csv " + Path("c.csv");
  const struct {
    const char* file;
    std::string content;
    std::string command;  // the file's path follows it
    std::string options;
    std::string says;  // after "FILE, "
  } cases[] = {
      {"value.vcd", head + "1!\nq!\n#10\n", "import ", import, "line 7: \"q!\" is no value change"},
      {"undeclared.vcd", head + "1!\n#5\n1%\n#10\n", "import ", import,
       "line 8: \"1%\" changes \"%\", which no $var declares"},
      {"vector.vcd", head + "b1q01 #\n#10\n", "import ", import + " --period 1",
       "line 6: \"b1q01\" is no vector value"},
      {"huge", "WVFM\r\n1e300\r\n120\r\n120\r\n", "export ", vcd,
       "line 2: the sample period 1e300 is outside 0.000000001 .. 1000000000 microseconds"},
      {"huge", "WVFM\r\n1e300\r\n120\r\n120\r\n", "export ", csv + vcd,
       "line 2: the sample period 1e300 is outside"},
      {"tiny", "WVFM\r\n   0.0000000001\r\n120\r\n", "export ", csv,
       "line 2: the sample period 0.0000000001 is outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + c.file + c.options);
    Put(dir / c.file, c.content);
    const batch::BatchResult r = Run(c.command + Path(c.file) + c.options);
    EXPECT_EQ(r.exit_code, batch::kBatchFailed) << Said(r);
    EXPECT_EQ(r.output, "");
    ASSERT_EQ(r.messages.size(), 1u) << Said(r);
    // rfind with position 0 can match only at the start, so this means "begins with": the file's
    // path and line come first in the message, and more text may follow.
    EXPECT_EQ(r.messages[0].rfind(Path(c.file) + ", " + c.says, 0), 0u) << r.messages[0];
    EXPECT_FALSE(fs::exists(dir / "c.cap") || fs::exists(dir / "c.vcd") ||
                 fs::exists(dir / "c.csv"));
  }
}

// The bytes of the annotations of one decoder.class in decode's output: text lines
// ("TIME us SAMPLE DECODER.CLASS TEXT"), CSV rows or JSON objects (one a line); a text that
// is no hex byte (I2C's R/W bit "Write") is left out. The times must be sample * period.
std::vector<int> DecodedBytes(const std::string& out, const std::string& format,
                              const std::vector<std::string>& classes, double period) {
  std::vector<int> bytes;
  std::istringstream in(out);
  auto take = [&](const std::string& text) {
    // Takes the last word of the text; without a blank rfind gives npos, and npos + 1 is 0, so the
    // whole text is used. A text ending in " 50" yields 80. "Write" stops strtoul at the W, *end
    // is not 0, and nothing is added.
    const std::string hex = text.substr(text.rfind(' ') + 1);
    char* end = nullptr;
    const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    if (!hex.empty() && *end == 0) bytes.push_back(static_cast<int>(v));
  };
  for (std::string l; std::getline(in, l);) {
    std::string time, sample, cls, text;
    if (format == "text") {
      std::istringstream f(l);
      std::string us;
      f >> time >> us >> sample >> cls;
      std::getline(f, text);
      // getline starts right after the class, so the rest still begins with the separating blank,
      // which is cut off here.
      text = text.substr(1);
      EXPECT_EQ(us, "us") << l;
    } else if (format == "csv") {
      std::vector<std::string> fields;
      std::istringstream f(l);
      for (std::string x; std::getline(f, x, ',');) fields.push_back(x);
      // Skips the heading row and lines that do not split into six fields. The split knows no
      // quotes, so a row whose text held a comma would be skipped as well.
      if (fields.size() != 6 || fields[0] == "time_us") continue;
      time = fields[0];
      sample = fields[1];
      cls = fields[3] + "." + fields[4];
      text = fields[5];
    } else {
      auto field = [&](const std::string& key) {
        const size_t at = l.find("\"" + key + "\": ");
        if (at == std::string::npos) return std::string();
        // The 4 covers the two quotes, the colon and the blank around the key: for time_us the
        // value starts 11 characters after the match. The value runs up to the next comma or
        // closing bracket, so quotes around it stay and are removed from the class below.
        const size_t from = at + key.size() + 4;
        return l.substr(from, l.find_first_of(",]", from) - from);
      };
      time = field("time_us");
      if (time.empty()) continue;
      sample = field("sample");
      cls = field("decoder") + "." + field("class");
      cls.erase(std::remove(cls.begin(), cls.end(), '"'), cls.end());
      // The text is the last quoted string on the line: the final quote closes it and the one
      // before opens it. It is found from the end because, unlike the fields above, it may contain
      // commas.
      const size_t last = l.rfind("\"", l.rfind("\"") - 1);
      text = l.substr(last + 1, l.rfind("\"") - last - 1);
    }
    // Checked on every annotation and not just the wanted classes. Sample 104 at 10 us, for
    // example, must show 1040.000.
    EXPECT_EQ(time, rtl::FormatReal(std::stod(sample) * period, 3)) << l;
    if (std::find(classes.begin(), classes.end(), cls) != classes.end()) take(text);
  }
  return bytes;
}

// Each fixture's traffic comes back as the generator's bytes in all three formats.
TEST_F(BatchRun, DecodeGivesTheGeneratorsBytesInEveryFormat) {
  // The period is kept as the text of the capture's second line and turned into a number for the
  // check; std::stod skips the leading blanks. At 9600 baud and 10 us a sample a UART bit is about
  // 10.4 samples wide. For SPI the two byte lists come back interleaved, with the second list's
  // byte first in each pair.
  const struct {
    const char* name;
    const char* period;
    std::vector<uint8_t> samples;
    std::string decoders;
    std::vector<std::string> classes;
    std::vector<int> bytes;
  } cases[] = {
      {"uart",
       "    10.000",
       decodetest::Uart("Hello", 9600, 10.0),
       " --decoder uart:rx=CH1:baudrate=9600",
       {"uart.rx-data"},
       {'H', 'e', 'l', 'l', 'o'}},
      {"i2c",
       "     1.000",
       decodetest::I2cWrite(0x50, {0x12, 0x34}),
       " --decoder i2c:scl=CH1:sda=CH2 --decoder eeprom24xx",
       {"i2c.address-write", "i2c.data-write"},
       {0x50, 0x12, 0x34}},
      {"spi",
       "     1.000",
       decodetest::SpiTransfer({0xA5, 0x3C}, {0x5A, 0xC3}),
       " --decoder spi:clk=CH1:mosi=CH2:cs=CH3:miso=CH4",
       {"spi.mosi-data", "spi.miso-data"},
       {0x5A, 0xA5, 0xC3, 0x3C}},
  };
  for (const auto& c : cases)
    for (const char* format : {"text", "csv", "json"}) {
      SCOPED_TRACE(std::string(c.name) + " " + format);
      Put(dir / c.name, decodetest::CaptureText(c.period, c.samples));
      const batch::BatchResult r =
          Run("decode " + Path(c.name) + c.decoders + " --format " + format);
      ASSERT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
      // Decoding must also be free of warnings, so a capture that is readable but doubtful would
      // fail here.
      EXPECT_TRUE(r.messages.empty()) << Said(r);
      EXPECT_EQ(DecodedBytes(r.output, format, c.classes, std::stod(c.period)), c.bytes)
          << r.output;
    }
}

// An unknown decoder, a channel it lacks, a bad option value, an annotation class it lacks: a
// bad command line (exit 2), told before the capture is read. A capture too short for the baud
// rate, empty or missing: exit 1, one sentence that names the capture. Nothing on stdout.
TEST_F(BatchRun, DecodeErrorsSayWhyAndPrintNothing) {
  const std::vector<uint8_t> hello = decodetest::Uart("Hello", 9600, 10.0);
  Put(dir / "hello", decodetest::CaptureText("    10.000", hello));
  Put(dir / "short", decodetest::CaptureText(
                         "    10.000", std::vector<uint8_t>(hello.begin(), hello.begin() + 60)));
  Put(dir / "empty", "WVFM\r\n    10.000\r\n");
  const struct {
    const char* file;
    const char* decoders;
    int code;
    const char* says;
  } cases[] = {
      {"hello", " --decoder morse2:data=CH1", batch::kBatchUsage, "unknown decoder \"morse2\""},
      {"hello", " --decoder uart:sda=CH1", batch::kBatchUsage,
       "uart has no channel or option \"sda\""},
      {"hello", " --decoder uart:rx=CH5", batch::kBatchUsage, "the channels are CH1..CH4"},
      {"hello", " --decoder uart:rx=CH1:baudrate=9k6", batch::kBatchUsage,
       "baudrate=9k6: the value is a whole"},
      {"hello", " --decoder uart:rx=CH1:parity=maybe", batch::kBatchUsage, "the value is one of"},
      {"missing", " --decoder uart:rx=CH1 --decoder i2c", batch::kBatchUsage,
       "i2c cannot be stacked on uart"},
      {"hello", " --decoder uart:rx=CH1 --annotations uart=rx-bytes", batch::kBatchUsage,
       "uart has no annotation class \"rx-bytes\" (its classes: rx-data, tx-data,"},
      {"hello", " --decoder uart:rx=CH1 --annotations i2c", batch::kBatchUsage,
       "i2c is not one of the decoders given (uart)"},
      {"short", " --decoder uart:rx=CH1:baudrate=9600", batch::kBatchFailed,
       "shorter than one character"},
      {"hello", " --decoder uart:rx=CH1:baudrate=100000", batch::kBatchFailed,
       "a bit at 100000 baud (baudrate) lasts 10 us, under 2 samples"},
      {"empty", " --decoder uart:rx=CH1", batch::kBatchFailed, "no samples"},
      {"missing", " --decoder uart:rx=CH1", batch::kBatchFailed, "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + c.decoders);
    const batch::BatchResult r = Run("decode " + Path(c.file) + c.decoders);
    EXPECT_EQ(r.exit_code, c.code) << Said(r);
    EXPECT_EQ(r.output, "");
    ASSERT_EQ(r.messages.size(), 1u) << Said(r);
    if (c.code == batch::kBatchFailed) {
      EXPECT_NE(r.messages[0].find(Path(c.file)), std::string::npos) << r.messages[0];
    }
    EXPECT_NE(r.messages[0].find(c.says), std::string::npos) << r.messages[0];
  }
}

// The list names each decoder with what it reads, its channels and its options' defaults.
TEST_F(BatchRun, ListDecodersShowsChannelsAndOptions) {
  const batch::BatchResult r = Run("decode --list-decoders");
  ASSERT_EQ(r.exit_code, batch::kBatchOk) << Said(r);
  // The line break in front ties the match to the start of a line, so the word inside another
  // decoder's entry is not taken for this one.
  const size_t uart = r.output.find("\nuart  UART");
  ASSERT_NE(uart, std::string::npos);
  // The block runs up to the entry beginning with "usb" and includes the line break before it, so
  // its last line can still be matched with its "\n". This relies on that entry following uart in
  // the list.
  const std::string block = r.output.substr(uart + 1, r.output.find("\nusb", uart + 1) - uart);
  EXPECT_NE(block.find("  reads: channels\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  channels: rx (optional) tx (optional)\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  option baudrate=115200  Baud rate\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  option parity=none (none|odd|even|zero|one|ignore)"), std::string::npos)
      << block;
  // Its input is i2c and not channels: this decoder works on the output of another one, which is
  // why the decode test above names i2c before it.
  EXPECT_NE(r.output.find("\neeprom24xx  24xx EEPROM: 24xx I²C EEPROM\n  reads: i2c\n"),
            std::string::npos);
}

// A batch capture on a device that starts but sends nothing, or whose run does not end when
// stopped (the seam's faults): under the virtual clock no timeout can end the first, so the
// bounded waits do; each fails with its reason and leaves log_data as it was.
TEST_F(BatchRun, CaptureOnADeviceThatSendsNothingOrDoesNotStopKeepsTheFile) {
  const std::string old = "WVFM\r\n     1.000\r\n200\r\n";
  struct Case {
    bool no_samples, stop_hangs;
    const char* says;
  };
  const Case cases[] = {
      {true, false, "Demo device sent no samples for 0.2 s"},
      {false, true, "Demo device did not stop within 0.2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Put(dir / "log_data", old);
    cfg.probe = "sigrok:demo";
    devices::ConnectDevices(cfg);
    // Starts from the default settings, so one case has one fault. Both waits are set to 200 ms,
    // the 0.2 s that the messages quote.
    devices::Seam() = devices::SigrokSeam{};
    devices::Seam().no_samples = c.no_samples;
    devices::Seam().stop_hangs = c.stop_hangs;
    devices::Seam().sample_wait_ms = devices::Seam().stop_wait_ms = 200;
    const batch::BatchResult r = Run("capture --timebase 1 --timeout 5 --trigger any");
    // A stop that was made to hang is let go before the settings are put back, and both happen
    // ahead of the checks, so the next case and later tests start without a fault.
    devices::ReleaseHungStops();
    devices::Seam() = devices::SigrokSeam{};
    SCOPED_TRACE(Said(r));
    EXPECT_EQ(r.exit_code, batch::kBatchFailed);
    ASSERT_EQ(r.messages.size(), 1u);
    // The reason must open the message, with the note about log_data after it. The command gives
    // no --out, so log_data is the file this capture would have replaced.
    EXPECT_EQ(r.messages[0].rfind(c.says, 0), 0u);
    EXPECT_NE(r.messages[0].find("log_data is as it was"), std::string::npos);
    EXPECT_TRUE(Get(dir / "log_data") == old);
  }
}

}  // namespace
