// The built wavecap program in batch mode: what it prints, its exit codes and the files it
// writes, run in a temporary directory on the virtual clock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "decode/traffic.h"
#include "devices/png_file.h"
#include "devices/sigrok_cli.h"
#include "display/traces.h"
#include "e2e/batch_fixture.h"
#include "formats/capture_content.h"
#include "pc/palette.h"
#include "pc/pc.h"
#include "rtl/numbers.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramRun;
using formats::CaptureContent;
using formats::ShownLevel;

// Runs the built program through Wavecap() once per command and checks the exit code, the "key:
// value" lines on stdout, the message on stderr and the files left in the temporary directory.
// Expected values come from outside the run under test: the configured signal of channel 1, input
// files the tests write themselves, a capture read back with Capture(), or the output of
// sigrok-cli for the same decoder. Many tests are chains in which a later command reads a file an
// earlier one wrote, so the earlier exit code is asserted first. The comparisons with sigrok-cli
// are skipped where it is not installed.
struct BatchProgram : e2e::WavecapRunTest {};

// Channel 1's frequency and share at the high level over the whole rising edges of a capture.
struct Edges {
  // Both stay 0 when the capture holds no whole cycle. high_share is a fraction from 0 to 1, not a
  // percentage.
  double hz = 0, high_share = 0;
};
// Counts from the first rising edge to the last, so the partial cycles at both ends of the capture
// do not distort the result. With edges at samples 10, 30 and 50 and a period of 10 us, two cycles
// span 40 samples, or 400 us, which gives 5000 Hz.
Edges MeasureCapture(const CaptureContent& c) {
  std::vector<size_t> rising;
  // Starts at 1 because an edge needs the sample before it; a line that is already high at sample
  // 0 is not counted as rising there.
  for (size_t i = 1; i < c.samples.size(); ++i)
    if (ShownLevel(c.samples[i], 1) && !ShownLevel(c.samples[i - 1], 1)) rising.push_back(i);
  Edges e;
  // One edge bounds no cycle and the span would be 0, so this return also keeps the divisions
  // below from dividing by zero.
  if (rising.size() < 2) return e;
  size_t high = 0;
  // The last rising edge is left out, since it is the first sample of the next cycle. The number
  // of samples summed is then exactly the span.
  for (size_t i = rising.front(); i < rising.back(); ++i) high += ShownLevel(c.samples[i], 1);
  const double span = static_cast<double>(rising.back() - rising.front());
  e.hz = (rising.size() - 1) / (span * c.period_us * 1e-6);
  e.high_share = high / span;
  return e;
}

TEST_F(BatchProgram, CaptureAndMeasurementsAgreeWithTheProbe) {
  // The probe's configured signal is the reference for both ways of measuring, which also checks
  // them against each other.
  const pc::ChannelSignal ch1 = pc::Config::DefaultChannels()[0];
  const ProgramRun cap = Wavecap("--batch capture --virtual-clock --timebase 10 --out cap");
  ASSERT_EQ(cap.code, 0) << cap.Said();
  const CaptureContent c = Capture(dir / "cap");
  EXPECT_EQ(cap.Value("samples"), std::to_string(c.samples.size())) << cap.Said();
  // The program prints the period with three decimals, so the value read from the file is
  // formatted the same way before the texts are compared.
  EXPECT_EQ(cap.Value("period"), rtl::FormatReal(c.period_us, 3) + " us") << cap.Said();
  EXPECT_FALSE(cap.Value("trigger").empty()) << cap.Said();
  const Edges from_capture = MeasureCapture(c);

  const ProgramRun freq = Wavecap("--batch measure frequency --channel 1 --virtual-clock");
  ASSERT_EQ(freq.code, 0) << freq.Said();
  // stod reads the leading number and ignores whatever follows it. It throws on an empty text, so
  // a missing "frequency" line fails the test here.
  const double measured = std::stod(freq.Value("frequency"));
  // Given without --channel, yet compared with channel 1 below: the test relies on that being the
  // default.
  const ProgramRun duty = Wavecap("--batch measure duty --virtual-clock");
  ASSERT_EQ(duty.code, 0) << duty.Said();
  const double measured_duty = std::stod(duty.Value("duty"));

  SCOPED_TRACE(cap.Said() + freq.Said() + duty.Said());
  EXPECT_NEAR(from_capture.hz, ch1.hz, 1.0);
  EXPECT_NEAR(measured, ch1.hz, 1.0);  // the gate of 19 ticks counts in steps of 0.96 Hz
  // Tighter than the 2 Hz that the two checks above would allow between them if their errors lay
  // on opposite sides.
  EXPECT_NEAR(measured, from_capture.hz, 1.5);
  // Shares and duty are fractions in the capture and the configuration but percentages in the
  // program's output, hence the factor of 100.
  EXPECT_NEAR(from_capture.high_share * 100, ch1.duty * 100, 0.5);
  EXPECT_NEAR(measured_duty, ch1.duty * 100, 0.5);
}

TEST_F(BatchProgram, BadCommandsEndWithAMessageAndTheirCode) {
  // Has no $timescale, which is what the import must name in its message.
  std::ofstream(dir / "not.vcd") << "$var wire 1 ! a $end\n$enddefinitions $end\n#0 1!\n";
  std::ofstream(dir / "bad.vcd") << "$timescale 1 us $end\n$var wire 1 ! a $end\n"
                                    "$enddefinitions $end\n#0 1!\n#5 1%\n#10\n";
  // The header's second line is a sample period that parses as a number but is far out of range,
  // so export and decode must both reject the value itself.
  std::ofstream(dir / "huge") << "WVFM\r\n1e300\r\n120\r\n120\r\n";
  // A good capture, so the decode cases that use it fail because of their decoder arguments and
  // not because of the file.
  std::ofstream(dir / "uart.cap", std::ios::binary)
      << decodetest::CaptureText("    10.000", decodetest::Uart("Hello", 9600, 10.0));
  // Code 2 stands for a bad command line, 1 for a file or decoder that fails at its work, and 3
  // for a capture that saw no trigger in time. "export cap" expects 2 although no such file exists
  // here, so the missing format has to be noticed before the file is opened.
  const struct {
    const char* args;
    int code;
    const char* says;
  } cases[] = {
      {"--batch", 2, "needs a command"},
      {"--batch capture --samples 10", 2, "1000..40000"},
      {"--batch capture --trigger sometimes", 2, "the trigger is"},
      {"--batch measure voltage", 2, "frequency, pulses or duty"},
      {"--batch capture --colour red", 2, "unknown option --colour"},
      {"--batch capture --drive Q", 2, "Q"},
      {"--batch export cap", 2, "--vcd FILE or --csv FILE"},
      {"--batch capture --virtual-clock --probe none --samples 1000 --timeout 0.2", 3,
       "no trigger within 0.200 s"},
      {"--batch import not.vcd --out cap", 1, "$timescale"},
      {"--batch export missing --csv out.csv", 1, "missing"},
      {"--batch import bad.vcd --out cap", 1, "bad.vcd, line 5: \"1%\" changes \"%\""},
      {"--batch export huge --csv out.csv", 1, "huge, line 2: the sample period 1e300 is"},
      {"--batch decode huge --decoder uart:rx=CH1", 1, "huge, line 2: the sample period"},
      {"--batch decode uart.cap --decoder uart:rx=CH1:baudrate=nine", 2, "a whole number"},
      {"--batch decode uart.cap --decoder nosuch:rx=CH1", 2, "unknown decoder \"nosuch\""},
      {"--batch decode uart.cap --decoder uart:rx", 2, "is no KEY=VALUE"},
      {"--batch decode uart.cap --decoder uart:rx=CH1:rx=CH2", 2, "rx is given twice"},
      {"--batch decode uart.cap --decoder uart:rx=CH1:baudrate=0", 2, "from 1 to 500000000"},
      {"--batch decode uart.cap --decoder can:can_rx=CH1:nominal_bitrate=0", 2, "from 1 to"},
      {"--batch decode uart.cap --decoder spi:clk=CH1", 1, "ChannelError"},
      {"--batch decode uart.cap --decoder uart:rx=CH5", 2, "rx=CH5: the channels are CH1..CH4"},
      {"--batch decode uart.cap --decoder uart:rx=CH1 --annotations uart=rx-bytes", 2,
       "uart has no annotation class \"rx-bytes\""},
      {"--list-decoders nosuch", 2, "unknown decoder \"nosuch\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = Wavecap(c.args);
    SCOPED_TRACE(r.Said());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("wavecap: ", 0), 0u);
    EXPECT_NE(r.err.find(c.says), std::string::npos);
    // The first newline must be the last character. On an empty text both sides would be npos and
    // agree; the prefix test above is what catches that case.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
    // The directory is shared by all the cases, so a file left by one command also fails every
    // case after it.
    EXPECT_FALSE(fs::exists(dir / "cap") || fs::exists(dir / "out.csv") ||
                 fs::exists(dir / "log_data"));
  }
}

TEST_F(BatchProgram, HelpListsEveryBatchOption) {
  const ProgramRun r = Wavecap("--help");
  ASSERT_EQ(r.code, 0) << r.Said();
  // A plain search of the whole text: it shows that each name is mentioned, not how it is
  // described.
  for (const char* option :
       {"--batch capture", "--batch measure", "--batch import", "--batch export", "--trigger",
        "--timebase",      "--samples",       "--out",          "--vcd",          "--csv",
        "--png",           "--timeout",       "--channel",      "--seconds",      "--signals",
        "--period",        "--virtual-clock", "--probe",        "--batch decode", "--decoder",
        "--format",        "--list-decoders", "--annotations"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// The picture is the main screen with the capture shown from sample 254 at zoom 2: each
// channel's trace runs on its high or low line as the samples say.
TEST_F(BatchProgram, PngShowsTheMainScreenWithTheCapture) {
  const ProgramRun r = Wavecap(
      "--batch capture --virtual-clock --timebase 10 --samples 1000 --out cap --png screen.png");
  ASSERT_EQ(r.code, 0) << r.Said();
  EXPECT_EQ(r.Value("png"), "screen.png");
  // The saved capture says what the picture must show; both come from the same run.
  const CaptureContent c = Capture(dir / "cap");
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::ReadPng(P("screen.png"), w, h, rgb));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // Packed in the form ReadPng gives its pixels, so the two can be compared directly.
  const uint32_t trace = pc::PaletteColour(11).packed();
  constexpr int kFirst = 254, kZoom = 2;
  int changes = 0;
  // Each sample is two pixels wide and is probed in its second column: i = 1 looks at sample 254
  // at kTraceLeft + 1, i = 2 at sample 255 at kTraceLeft + 3. The condition ends the walk at the
  // width of the trace area.
  for (int i = 1; kZoom * i < display::kTraceWidth; ++i) {
    // at() throws if the capture is shorter than the stretch shown, instead of reading past its
    // end.
    const uint8_t s = c.samples.at(kFirst + i - 1);
    const int x = display::kTraceLeft + kZoom * (i - 1) + 1;
    for (int ch = 1; ch <= 4; ++ch) {
      SCOPED_TRACE("sample " + std::to_string(kFirst + i - 1) + ", channel " + std::to_string(ch));
      // Pixels are stored row by row, so a point is at y * w + x.
      const bool high_drawn = rgb[display::HighLevelY(ch) * w + x] == trace;
      const bool low_drawn = rgb[display::LowLevelY(ch) * w + x] == trace;
      // Both lines are checked, so a trace drawn on the two at once, or on neither, fails as well.
      ASSERT_EQ(high_drawn, ShownLevel(s, ch));
      ASSERT_EQ(low_drawn, !ShownLevel(s, ch));
    }
    // Compares with the previous sample shown; i > 1 keeps sample 253, which is outside the
    // stretch, from being counted.
    changes += i > 1 && s != c.samples.at(kFirst + i - 2);
  }
  // On a flat stretch, traces that never move would pass the loop above.
  EXPECT_GT(changes, 5);  // the stretch shown is not flat
  // The toolbar column is drawn: not a single colour.
  std::vector<uint32_t> seen;
  // Collects the distinct colours of pixel column 530, looking at every fourth row.
  for (int y = 0; y < h; y += 4)
    if (std::find(seen.begin(), seen.end(), rgb[y * w + 530]) == seen.end())
      seen.push_back(rgb[y * w + 530]);
  EXPECT_GE(seen.size(), 3u);
}

// capture -> VCD -> import gives the capture back; at twice the period every other sample.
TEST_F(BatchProgram, ImportOfTheExportGivesTheCaptureBack) {
  // The CSV is written by the capture command itself, so its rows are checked at the end against
  // the capture file from the same run.
  const ProgramRun cap =
      Wavecap("--batch capture --virtual-clock --samples 2000 --out cap --csv cap.csv");
  ASSERT_EQ(cap.code, 0) << cap.Said();
  const ProgramRun exp = Wavecap("--batch export cap --vcd cap.vcd");
  ASSERT_EQ(exp.code, 0) << exp.Said();
  EXPECT_EQ(exp.Value("vcd"), "cap.vcd");
  const CaptureContent original = Capture(dir / "cap");
  // Not compared with 2000, because a capture may hold fewer samples than were asked for; this
  // bound keeps the comparisons below from running on a nearly empty one.
  ASSERT_GT(original.samples.size(), 1000u);

  const struct {
    std::string period;  // empty: the one the export noted
    // How many original samples lie between two imported ones.
    size_t step;
  } cases[] = {{"", 1},
               {rtl::FormatReal(original.period_us, 3), 1},
               {rtl::FormatReal(original.period_us * 2, 3), 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("period " + (c.period.empty() ? "from the file" : c.period));
    // Every round writes "back" anew, so an import has to replace an existing capture.
    const ProgramRun imp = Wavecap("--batch import cap.vcd --signals CH1,CH2,CH3,CH4 --out back" +
                                   (c.period.empty() ? "" : " --period " + c.period));
    ASSERT_EQ(imp.code, 0) << imp.Said();
    const CaptureContent back = Capture(dir / "back");
    EXPECT_EQ(imp.Value("samples"), std::to_string(back.samples.size()));
    // Periods are given with three decimals, so rounding may move them by half of the last one.
    EXPECT_NEAR(back.period_us, original.period_us * c.step, 0.0005);
    // Division rounded up, because sample 0 is always kept: 1601 samples at step 2 give 801, taken
    // from 0, 2, up to 1600. The index i * c.step below therefore stays inside the original.
    ASSERT_EQ(back.samples.size(), (original.samples.size() + c.step - 1) / c.step);
    for (size_t i = 0; i < back.samples.size(); ++i)
      ASSERT_EQ(back.samples[i], original.samples[i * c.step]) << "sample " << i;
  }

  // The CSV of the capture: a header, then each sample's levels as wavecap shows them.
  std::ifstream csv(dir / "cap.csv");
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(line, "time_us,CH1,CH2,CH3,CH4");
  for (size_t i = 0; i < original.samples.size(); ++i) {
    ASSERT_TRUE(std::getline(csv, line)) << "row " << i;
    std::string levels;
    for (int ch = 1; ch <= 4; ++ch) levels += ShownLevel(original.samples[i], ch) ? ",1" : ",0";
    // Compared from the first comma on, which leaves the time column out. A sample with channels 1
    // and 3 high must read ",1,0,1,0".
    ASSERT_EQ(line.substr(line.find(',')), levels) << "row " << i;
  }
  // No row may follow the last sample.
  EXPECT_FALSE(std::getline(csv, line));
}

// The program decodes a capture file and prints one line per annotation.
TEST_F(BatchProgram, DecodePrintsTheAnnotationsOfTheCapture) {
  std::ofstream(dir / "uart.cap", std::ios::binary)
      << decodetest::CaptureText("    10.000", decodetest::Uart("Hi", 9600, 10.0));
  const ProgramRun r = Wavecap("--batch decode uart.cap --decoder uart:rx=CH1:baudrate=9600");
  ASSERT_EQ(r.code, 0) << r.Said();
  EXPECT_EQ(r.err, "");
  // Two bits of idle (20.8 samples) before 'H'; its data starts one bit (10.4 samples) later.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "210.000 us 21 uart.rx-start Start bit");
  // The data begins at 31.25, so sample 32 is the first inside it. 48 and 69 are the hexadecimal
  // codes of "H" and "i".
  EXPECT_NE(r.out.find(" 32 uart.rx-data 48\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" uart.rx-data 69\n"), std::string::npos) << r.out;
  const ProgramRun list = Wavecap("--batch decode --list-decoders");
  ASSERT_EQ(list.code, 0) << list.Said();
  EXPECT_NE(list.out.find("\ni2c  I²C: Inter-Integrated Circuit\n  reads: channels\n"
                          "  channels: scl sda\n"),
            std::string::npos)
      << list.out;
}

// The lines of a section of sigrok-cli's --show ("Annotation classes:", then "- ID: TEXT" lines)
// as "ID: TEXT", until the next heading.
std::vector<std::string> ShowSection(const std::string& show, const std::string& heading) {
  std::vector<std::string> lines;
  size_t at = show.find("\n" + heading + "\n");
  if (at == std::string::npos) return lines;
  // Steps over the heading and the newlines on both sides of it.
  at += heading.size() + 2;
  while (at < show.size() && show.compare(at, 2, "- ") == 0) {
    const size_t end = show.find('\n', at);
    // Without a final newline the length comes out huge and substr cuts it to the rest of the
    // text; the next line then ends the loop.
    lines.push_back(show.substr(at + 2, end - at - 2));
    at = end == std::string::npos ? show.size() : end + 1;
  }
  return lines;
}
// The "  ID..." lines of our section "HEADING:", without their indent, until the next heading.
std::vector<std::string> OurSection(const std::string& out, const std::string& heading) {
  std::vector<std::string> lines;
  size_t at = out.find("\n" + heading + ":\n");
  if (at == std::string::npos) return lines;
  at += heading.size() + 3;
  while (at < out.size() && out.compare(at, 2, "  ") == 0) {
    const size_t end = out.find('\n', at);
    lines.push_back(out.substr(at + 2, end - at - 2));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// --list-decoders is a top-level option as --list-probes is, and gives the list of --batch
// decode --list-decoders; with an id it shows that decoder as sigrok-cli --show does: the
// same annotation classes, rows and channels, and the options with their defaults.
TEST_F(BatchProgram, ListDecodersShowsOneDecoderAsSigrokCliDoes) {
  const ProgramRun all = Wavecap("--list-decoders");
  ASSERT_EQ(all.code, 0) << all.Said();
  EXPECT_EQ(all.out, Wavecap("--batch decode --list-decoders").out);
  EXPECT_NE(all.out.find("\nuart  UART: Universal Asynchronous Receiver/Transmitter\n"),
            std::string::npos);
  // Placed after the checks that need the program alone, so those run everywhere.
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  struct Case {
    const char* id;
    std::vector<const char*> says;  // lines of ours that sigrok-cli gives in other words
  };
  const Case cases[] = {
      {"uart",
       {"\nreads: channels (the first --decoder of a stack)\ngives: uart\n",
        "\nrequired channels: none\noptional channels:\n  rx (RX): UART receive line\n",
        "\n  parity=none  Parity (none|odd|even|zero|one|ignore)\n",
        "\n  baudrate=115200  Baud rate\n", "decoders that stack on it: ", " midi,"}},
      {"i2c",
       {"\nrequired channels:\n  scl (SCL): Serial clock line\n  sda (SDA): Serial data line\n"
        "optional channels: none\n"}},
      {"eeprom24xx",
       {"\nreads: i2c\nstacks on: i2c, i2cfilter\n",
        "\n  chip=generic  Chip (generic|microchip_24aa65|"}},
      {"spi", {"\nrequired channels:\n  clk (CLK): Clock\noptional channels:\n  miso (MISO)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ProgramRun r = Wavecap(std::string("--list-decoders ") + c.id);
    ASSERT_EQ(r.code, 0) << r.Said();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Wavecap(std::string("--batch decode --list-decoders ") + c.id).out, r.out);
    const std::string show =
        "\n" + sigroktest::Shell(std::string("sigrok-cli -P ") + c.id + " --show 2>&1");
    // Proves that sigrok-cli knew the decoder. Without it, an error text would yield empty
    // sections.
    ASSERT_NE(show.find("\nID: " + std::string(c.id) + "\n"), std::string::npos) << show;
    EXPECT_EQ(OurSection(r.out, "annotation classes"), ShowSection(show, "Annotation classes:"));
    EXPECT_EQ(OurSection(r.out, "annotation rows"), ShowSection(show, "Annotation rows:"));
    // The two groups are joined, required first, on both sides. Where one ends and the other
    // begins is pinned by the quoted lines for uart, i2c and spi.
    std::vector<std::string> channels = ShowSection(show, "Required channels:");
    for (const std::string& o : ShowSection(show, "Optional channels:")) channels.push_back(o);
    std::vector<std::string> ours = OurSection(r.out, "required channels");
    for (const std::string& o : OurSection(r.out, "optional channels")) ours.push_back(o);
    EXPECT_EQ(ours, channels);
    // Each option of sigrok-cli's ("id: Desc (values, default D)") with its default.
    const std::vector<std::string> options = OurSection(r.out, "options");
    const std::vector<std::string> theirs = ShowSection(show, "Options:");
    // Must hold before the loop, which uses one index for both lists and so also demands the same
    // order.
    ASSERT_EQ(options.size(), theirs.size()) << r.out << show;
    for (size_t i = 0; i < theirs.size(); ++i) {
      // From "baudrate: ..." this takes "baudrate", and our line must then begin with "baudrate=".
      const std::string id = theirs[i].substr(0, theirs[i].find(':'));
      EXPECT_EQ(options[i].substr(0, id.size() + 1), id + "=") << options[i];
      EXPECT_NE(theirs[i].find("default "), std::string::npos) << theirs[i];
    }
    for (const char* line : c.says) EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
}

// --annotations keeps what sigrok-cli's -A keeps on the exported capture: the classes named,
// a row by its id, every class of a decoder named alone; the received bytes alone for
// uart=rx-data. A class the decoder lacks is a bad command line for both.
TEST_F(BatchProgram, AnnotationsKeepWhatSigrokCliKeeps) {
  if (!sigroktest::HaveSigrokCli()) GTEST_SKIP() << "sigrok-cli is not installed";
  std::vector<uint8_t> rx = decodetest::Uart("Hi!", 9600, 10.0, 1);
  std::vector<uint8_t> tx = decodetest::Uart("ok", 9600, 10.0, 2, 5);
  // The two lines are built apart and merged into one capture. The shorter one is extended with
  // its own last sample, so its line holds its level to the end instead of dropping to 0.
  rx.resize(std::max(rx.size(), tx.size()), rx.back());
  for (size_t i = 0; i < rx.size(); ++i) rx[i] |= i < tx.size() ? tx[i] : tx.back();
  std::ofstream(dir / "cap", std::ios::binary) << decodetest::CaptureText("    10.000", rx);
  // sigrok-cli reads this export while the program reads the capture itself, so equal sample
  // numbers also depend on the export keeping the sample grid.
  ASSERT_EQ(Wavecap("--batch export cap --vcd cap.vcd").code, 0);
  const std::string stack = "uart:rx=CH1:tx=CH2:baudrate=9600:rx_packet_len=2";
  // "START-END uart: TEXT" of each annotation, ours from the CSV and sigrok-cli's.
  auto ours = [&](const std::string& filter) {
    // Rows are split at every comma, with no regard to quotes. Counting from 0, fields 1, 2, 3 and
    // 5 are start, end, decoder and text; a row with an empty text yields five fields and is
    // dropped.
    const ProgramRun r =
        Wavecap("--batch decode cap --decoder " + stack + " --format csv --annotations " + filter);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // list.
    EXPECT_EQ(r.code, 0) << r.Said();
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      if (f.size() >= 6) lines.push_back(f[1] + "-" + f[2] + " " + f[3] + ": " + f[5]);
    }
    return lines;
  };
  auto theirs = [&](const std::string& filter) {
    std::vector<std::string> lines;
    std::istringstream in(sigroktest::Shell("sigrok-cli -i '" + P("cap.vcd") + "' -P " + stack +
                                            " -A " + filter + " --protocol-decoder-samplenum"));
    for (std::string l; std::getline(in, l);) {
      const size_t colon = l.find(": ");  // "20-31 uart-1: Start bit": no instance number
      // Searching backwards from the colon finds the dash of the instance number and not the one
      // between the sample numbers, so the example becomes "20-31 uart: Start bit".
      const size_t dash = l.rfind('-', colon);
      if (colon != std::string::npos && dash != std::string::npos)
        lines.push_back(l.substr(0, dash) + l.substr(colon));
    }
    return lines;
  };
  const struct {
    const char* filter;
    // Empty means that the texts are not listed and only their number is checked. Results come in
    // time order whatever the order of the filter, so each start bit precedes its byte. With
    // packets of two bytes, "Hi!" gives a single packet, "48 69", as the third byte fills none.
    std::vector<std::string> texts;  // of ours, in order
  } cases[] = {
      {"uart=rx-data", {"48", "69", "21"}},
      {"uart=tx-data:tx-start", {"Start bit", "6F", "Start bit", "6B"}},
      {"uart=rx-packets", {"48 69"}},
      {"uart", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const std::vector<std::string> mine = ours(c.filter);
    EXPECT_EQ(mine, theirs(c.filter));
    if (c.texts.empty()) {
      // Two empty lists would also be equal, so the unfiltered decoder must give a fair number of
      // annotations.
      EXPECT_GT(mine.size(), 20u);
      continue;
    }
    std::vector<std::string> texts;
    for (const std::string& l : mine) texts.push_back(l.substr(l.find(": ") + 2));
    EXPECT_EQ(texts, c.texts);
  }
  const ProgramRun bad =
      Wavecap("--batch decode cap --decoder " + stack + " --annotations uart=rx-bytes");
  EXPECT_EQ(bad.code, 2) << bad.Said();
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("uart has no annotation class \"rx-bytes\""), std::string::npos);
  // stderr is joined to the output so that the complaint is found whichever stream carries it.
  const std::string said = sigroktest::Shell("sigrok-cli -i '" + P("cap.vcd") + "' -P " + stack +
                                             " -A uart=rx-bytes 2>&1");
  EXPECT_NE(said.find("'rx-bytes' not found"), std::string::npos) << said;
}

}  // namespace
