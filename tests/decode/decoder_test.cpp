// The decoder runner over captures with known traffic: the bytes decoded are the generator's,
// and every annotation is the one sigrok-cli gives for the same capture exported as VCD.
#include "decode/decoder.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "decode/traffic.h"
#include "formats/vcd_export.h"
#include "rtl/text.h"

namespace {

namespace fs = std::filesystem;
using decode::Annotation;
using decode::DecoderChoice;

// The shell's own lookup answers: its exit status is 0 when the program is on the PATH. Without it
// the decoded bytes are still checked, and the comparison with sigrok-cli is skipped.
bool HaveSigrokCli() {
  return std::system("command -v sigrok-cli >/dev/null 2>&1") == 0;
}

// Gives each test its own directory, named after the seed and the test, so the fixed file names
// used below do not clash between tests.
struct DecodeTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("wc_decode_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can repeat from run to run, so whatever an interrupted run left under the same name
    // is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& n) const { return (dir / n).string(); }

  // Turns decoder texts into the choices RunDecoders takes. EXPECT is used because ASSERT cannot
  // appear in a function that returns a value, so a text that fails to parse is reported and its
  // choice is still added, keeping the positions.
  std::vector<DecoderChoice> Specs(const std::vector<std::string>& texts) {
    std::vector<DecoderChoice> out;
    for (const std::string& t : texts) {
      DecoderChoice s;
      std::string error;
      EXPECT_TRUE(decode::ParseDecoderChoice(t, s, error)) << error;
      out.push_back(s);
    }
    return out;
  }

  // sigrok-cli's annotations of the capture exported to VCD, as "start-end decoder: text".
  std::vector<std::string> SigrokAnnotations(const std::string& period,
                                             const std::vector<uint8_t>& samples,
                                             const std::vector<std::string>& choices) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ExportVcd opens the file.
    std::ofstream(Path("cap"), std::ios::binary) << decodetest::CaptureText(period, samples);
    std::string error;
    EXPECT_EQ(formats::ExportVcd(Path("cap"), Path("cap.vcd"), error),
              static_cast<int>(samples.size()))
        << error;
    // With this option sigrok-cli puts the start and end sample numbers before each annotation,
    // which the parsing below and Lines() depend on.
    std::string cmd = "sigrok-cli -i " + Path("cap.vcd") + " --protocol-decoder-samplenum";
    std::string stack, ids;
    for (const std::string& s : choices) {
      stack += (stack.empty() ? "" : ",") + s;  // sigrok-cli stacks the decoders of one -P
      // The id is the text up to the first colon, or all of it when there is none. For
      // "i2c:scl=CH1:sda=CH2" and "eeprom24xx" the stack is the two texts joined by a comma and
      // the ids are "i2c,eeprom24xx".
      ids += (ids.empty() ? std::string() : std::string(1, ',')) + s.substr(0, s.find(':'));
    }
    // Errors go to a file of their own so that messages do not mix with the annotations being
    // compared.
    cmd += " -P " + stack + " -A " + ids + " >" + Path("sigrok.out") + " 2>" + Path("sigrok.err");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(Path("sigrok.out"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
      // "20-31 uart-1: Start bit": the instance's number after the id is dropped.
      const size_t colon = l.find(": ");
      // The search runs backwards from the colon, so a dash in the annotation's text is not taken.
      // In the example the colon is at 12 and the dash at 10, which leaves "20-31 uart: Start
      // bit".
      const size_t dash = l.rfind('-', colon);
      if (colon == std::string::npos || dash == std::string::npos) continue;
      lines.push_back(l.substr(0, dash) + l.substr(colon));
    }
    return lines;
  }
};

// Writes our annotations in the form SigrokAnnotations returns, so the two lists can be compared
// as strings. The first text is the one compared; an annotation without texts still gives a line.
std::vector<std::string> Lines(const std::vector<Annotation>& anns) {
  std::vector<std::string> out;
  for (const Annotation& a : anns)
    out.push_back(std::to_string(a.start) + "-" + std::to_string(a.end) + " " + a.decoder + ": " +
                  (a.texts.empty() ? "" : a.texts[0]));
  return out;
}

struct TrafficCase {
  const char* name;
  // Kept as text because CaptureText writes it into the capture; the test gets the number with
  // strtod, which skips the leading blanks. It has to agree with the period given to the
  // generator.
  const char* period;
  std::vector<uint8_t> samples;
  std::vector<std::string> decoders;
  // The bytes the generator put on the lines, read back from the annotations of these classes
  // of the first decoder (their shortest text, in hex).
  std::vector<std::string> classes;
  std::vector<int> bytes;
};

// The two SPI cases decode the same traffic and read back one direction each. In the I2C cases the
// address is expected as 0x50, without the R/W bit shifted in.
std::vector<TrafficCase> TrafficCases() {
  const std::string hello = "Hello";
  return {
      {"uart_hello_9600_8n1",
       "    10.000",
       decodetest::Uart(hello, 9600, 10.0),
       {"uart:rx=CH1:baudrate=9600"},
       {"rx-data"},
       {'H', 'e', 'l', 'l', 'o'}},
      {"i2c_write_two_bytes_to_0x50",
       "     1.000",
       decodetest::I2cWrite(0x50, {0x12, 0x34}),
       {"i2c:scl=CH1:sda=CH2"},
       {"address-write", "data-write"},
       {0x50, 0x12, 0x34}},
      {"spi_transfer",
       "     1.000",
       decodetest::SpiTransfer({0xA5, 0x3C}, {0x5A, 0xC3}),
       {"spi:clk=CH1:mosi=CH2:cs=CH3:miso=CH4"},
       {"mosi-data"},
       {0xA5, 0x3C}},
      {"spi_miso",
       "     1.000",
       decodetest::SpiTransfer({0xA5, 0x3C}, {0x5A, 0xC3}),
       {"spi:clk=CH1:mosi=CH2:cs=CH3:miso=CH4"},
       {"miso-data"},
       {0x5A, 0xC3}},
      {"uart_on_ch3_at_19200_with_options",
       "     1.000",
       decodetest::Uart("Hi!", 19200, 1.0, 3),
       {"uart:rx=CH3:baudrate=19200:format=hex:stop_bits=1.0"},
       {"rx-data"},
       {'H', 'i', '!'}},
      {"i2c_with_eeprom_on_top",
       "     1.000",
       decodetest::I2cWrite(0x50, {0x12, 0x34}),
       {"i2c:scl=CH1:sda=CH2", "eeprom24xx"},
       {"address-write", "data-write"},
       {0x50, 0x12, 0x34}},
  };
}

// Checks each capture twice: against the bytes the generator was given, which needs no outside
// program, and then line by line against sigrok-cli.
TEST_F(DecodeTest, DecodedBytesAreTheGeneratorsAndMatchSigrokCli) {
  const bool sigrok = HaveSigrokCli();
  for (const TrafficCase& c : TrafficCases()) {
    SCOPED_TRACE(c.name);
    std::vector<Annotation> anns;
    std::string error;
    ASSERT_TRUE(decode::RunDecoders(Specs(c.decoders), c.samples, std::strtod(c.period, nullptr),
                                    anns, error))
        << error;
    std::vector<int> bytes;
    // Annotations of a stacked decoder are passed over here, even if their class has the same name
    // as one of the first decoder's.
    for (const Annotation& a : anns)
      if (a.decoder == c.decoders[0].substr(0, c.decoders[0].find(':')) &&
          std::find(c.classes.begin(), c.classes.end(), a.ann_class) != c.classes.end()) {
        ASSERT_FALSE(a.texts.empty());
        const std::string& shortest = a.texts.back();
        // A data annotation's shortest text is its byte in hex; the R/W bit's ("W") is not.
        const std::string hex = shortest.substr(shortest.rfind(' ') + 1);
        char* end = nullptr;
        const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
        // The text must be hex to its end: "W" stops strtoul at once and is dropped. An empty text
        // would also leave end on the terminator, hence the separate test.
        if (!hex.empty() && *end == 0) bytes.push_back(static_cast<int>(v));
      }
    EXPECT_EQ(bytes, c.bytes);
    if (c.decoders.size() > 1) {
      // The whole text is compared with the annotation's decoder id, so this works for a stacked
      // decoder listed without settings.
      const std::string top = c.decoders.back();
      EXPECT_TRUE(std::any_of(anns.begin(), anns.end(),
                              [&](const Annotation& a) { return a.decoder == top; }))
          << "no annotation of the stacked decoder " << top;
    }
    if (!sigrok) continue;
    std::vector<std::string> ours = Lines(anns);
    std::vector<std::string> theirs = SigrokAnnotations(c.period, c.samples, c.decoders);
    EXPECT_FALSE(theirs.empty());
    // Both sides are sorted as text, so the order in which annotations are emitted does not
    // matter, while a missing or doubled one still shows.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(DecodeTest, BadDecodersOptionsAndCapturesGiveAClearError) {
  const std::vector<uint8_t> hello = decodetest::Uart("Hello", 9600, 10.0);
  const std::vector<uint8_t> i2c = decodetest::I2cWrite(0x50, {1});
  struct Case {
    const char* name;
    std::vector<std::string> decoders;
    const std::vector<uint8_t>* samples;
    double period;
    size_t keep;  // samples kept, 0 all
    const char* says;
  } cases[] = {
      {"unknown decoder", {"nosuchdecoder:rx=CH1"}, &hello, 10, 0, "unknown decoder"},
      {"path as a decoder", {"../uart"}, &hello, 10, 0, "unknown decoder"},
      {"channel it lacks", {"uart:clk=CH1"}, &hello, 10, 0, "no channel or option \"clk\""},
      {"not one of ours", {"uart:rx=CH5"}, &hello, 10, 0, "the channels are CH1..CH4"},
      {"whole number wanted", {"uart:rx=CH1:baudrate=fast"}, &hello, 10, 0, "whole number"},
      {"real wanted", {"uart:rx=CH1:stop_bits=one"}, &hello, 10, 0, "is a number"},
      {"not a listed value", {"uart:rx=CH1:parity=sometimes"}, &hello, 10, 0, "one of none"},
      {"not a listed number", {"uart:rx=CH1:data_bits=12"}, &hello, 10, 0, "one of 5"},
      {"no channel at all", {"uart:baudrate=9600"}, &hello, 10, 0, "at least one of its channels"},
      {"required channel left out", {"i2c:scl=CH1"}, &i2c, 1, 0, "needs its channel sda"},
      {"capture too short", {"uart:rx=CH1:baudrate=9600"}, &hello, 10, 50, "shorter than one"},
      {"samples too far apart",
       {"uart:rx=CH1:baudrate=9600"},
       &hello,
       100,
       0,
       "under 2 samples of the capture's 100 us period"},
      {"stacked first", {"eeprom24xx"}, &i2c, 1, 0, "put a decoder that reads channels"},
      {"stack that does not fit",
       {"uart:rx=CH1:baudrate=9600", "eeprom24xx"},
       &hello,
       10,
       0,
       "cannot be stacked on uart"},
      {"channel on a stacked decoder",
       {"i2c:scl=CH1:sda=CH2", "eeprom24xx:sda=CH1"},
       &i2c,
       1,
       0,
       "no channel or option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> samples = *c.samples;
    if (c.keep) samples.resize(c.keep);
    std::vector<Annotation> anns{Annotation{}};
    std::string error;
    EXPECT_FALSE(decode::RunDecoders(Specs(c.decoders), samples, c.period, anns, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_TRUE(anns.empty());
  }
}

TEST_F(DecodeTest, DecoderTextsParseAndMalformedOnesAreRefused) {
  DecoderChoice s;
  std::string error;
  ASSERT_TRUE(decode::ParseDecoderChoice("uart:rx=CH1:baudrate=9600", s, error));
  EXPECT_EQ(s.id, "uart");
  ASSERT_EQ(s.settings.size(), 2u);
  // Settings keep the order of the text, and at this stage a channel and an option look alike:
  // rx=CH1 is the first, baudrate the second.
  EXPECT_EQ(s.settings[1], std::make_pair(std::string("baudrate"), std::string("9600")));
  EXPECT_EQ(decode::DecoderSpecText(s), "uart:rx=CH1:baudrate=9600");
  // In turn: no text, no id, a setting without "=", a setting without a name, and an empty setting
  // between two colons.
  for (const char* bad : {"", ":rx=CH1", "uart:rx", "uart:=CH1", "uart::rx=CH1"}) {
    EXPECT_FALSE(decode::ParseDecoderChoice(bad, s, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// A key given twice and a text GLib would refuse (broken UTF-8, control bytes) are refused by
// the parse, with the bytes quoted escaped; the message is one line.
TEST_F(DecodeTest, RepeatedKeysAndTextsThatAreNoUtf8AreRefusedByTheParse) {
  const struct {
    std::string text, says;
  } cases[] = {
      {"uart:rx=CH1:rx=CH2", "rx is given twice (rx=CH1, rx=CH2)"},
      {"uart:rx=CH1:baudrate=9600:baudrate=9600", "baudrate is given twice"},
      {"uart:rx=CH1:format=\xff", "\"format=\\xff\" is no plain UTF-8 text"},
      {"uart:rx=CH1:format=\xc3", "format=\\xc3"},
      {"ua\xffrt:rx=CH1", "\"ua\\xffrt\""},
      {"uart:rx=CH1:format=a\nb", "format=a\\x0ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DecoderChoice s;
    std::string error;
    EXPECT_FALSE(decode::ParseDecoderChoice(c.text, s, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(rtl::IsUtf8(error)) << error;
  }
}

// A value that is no UTF-8 text given past the parse (the screen builds its choice itself)
// is refused before it reaches GLib, which would print its complaints on stderr.
TEST_F(DecodeTest, ATextValueThatIsNoUtf8NeverReachesGlib) {
  const std::vector<uint8_t> hello = decodetest::Uart("Hello", 9600, 10.0);
  const DecoderChoice choice{"uart", {{"rx", "CH1"}, {"baudrate", "9600"}, {"format", "\xff"}}};
  std::vector<Annotation> anns;
  std::string error;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(decode::RunDecoders({choice}, hello, 10.0, anns, error));
  EXPECT_FALSE(decode::CheckDecoders({choice}, error));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "");
  EXPECT_NE(error.find("format=\\xff: the value is no UTF-8 text"), std::string::npos) << error;
}

// Rates, sizes and counts, recognised by what their options are called: a value of 0 or
// below, or past any capture, is refused before the decoder runs, with one line; a default of
// 0 or -1 that means none or automatic is still taken. Every bit rate and frequency needs two
// samples a bit or a period of the capture.
TEST_F(DecodeTest, RatesSizesAndCountsOutOfRangeAreRefusedBeforeTheDecoderRuns) {
  const std::vector<uint8_t> uart = decodetest::Uart("Hi", 9600, 1.0);
  const struct {
    const char* decoder;
    const char* says;  // "" when the stack is taken
  } cases[] = {
      {"can:can_rx=CH1:nominal_bitrate=0", "nominal_bitrate=0: the value is from 1 to 500000000"},
      {"can:can_rx=CH1:nominal_bitrate=-5", "nominal_bitrate=-5: the value is from 1"},
      {"can:can_rx=CH1:nominal_bitrate=100000:fast_bitrate=0", "fast_bitrate=0: the value is"},
      {"can:can_rx=CH1:nominal_bitrate=100000:sample_point=150", "a percentage, 0 to 100"},
      {"can:can_rx=CH1:nominal_bitrate=100000", ""},
      {"spi:clk=CH1:mosi=CH2:wordsize=0", "wordsize=0: the value is from 1 to 65535"},
      {"spi:clk=CH1:mosi=CH2:wordsize=9223372036854775807", "the value is from 1 to 65535"},
      {"spi:clk=CH1:mosi=CH2:wordsize=65536", "the value is from 1 to 65535"},
      {"uart:rx=CH1:baudrate=9600:rx_packet_len=0", "from 1 to 65535 (or -1, the default)"},
      {"uart:rx=CH1:baudrate=9600:rx_packet_len=-2", "from 1 to 65535 (or -1, the default)"},
      {"uart:rx=CH1:baudrate=9600:rx_packet_len=-1", ""},
      {"uart:rx=CH1:baudrate=9600:rx_packet_len=4", ""},
      {"uart:rx=CH1:baudrate=9600:rx_packet_delim=-1", ""},
      {"ir_nec:ir=CH1:cd_freq=0", ""},
      {"ir_nec:ir=CH1:cd_freq=-1", "cd_freq=-1: the value is from 1 to 500000000 (or 0"},
      {"morse:data=CH1:timeunit=0", "timeunit=0: the value is above 0"},
      {"tdm_audio:clock=CH1:frame=CH2:data=CH3:channels=0", "channels=0: the value is from 1"},
      // Two samples a bit for every bit rate, not only uart's.
      {"can:can_rx=CH1",
       "a bit at 1000000 bit/s (nominal_bitrate, the default) lasts 1 us, under 2 samples"},
      {"can:can_rx=CH1:nominal_bitrate=100000:fast_bitrate=1000000",
       "a bit at 1000000 bit/s (fast_bitrate) lasts"},
      {"em4100:data=CH1:coilfreq=600000", "a period at 600000 Hz (coilfreq) lasts"},
      {"uart:rx=CH1:baudrate=500000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    std::vector<Annotation> anns{Annotation{}};
    std::string error;
    const bool ran = decode::RunDecoders(Specs({c.decoder}), uart, 1.0, anns, error);
    if (*c.says == 0) {
      EXPECT_TRUE(ran) << error;
      continue;
    }
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(anns.empty());
  }
}

// A bit too short for the capture is told with the capture's period, what a bit lasts and the
// samples it needs, in figures that are true (1.999996 us is under 2 us, "2.000" was not).
TEST_F(DecodeTest, ABitTooShortForTheCaptureIsToldWithThePeriodAndTheSamplesItNeeds) {
  const std::vector<uint8_t> uart = decodetest::Uart("Hi", 9600, 1.0);
  const struct {
    const char* decoder;
    double period;
    const char* says;
  } cases[] = {
      {"uart:rx=CH1:baudrate=500001", 1.0,
       "uart: a bit at 500001 baud (baudrate) lasts 1.999996 us, under 2 samples of the "
       "capture's 1 us period (a bit needs at least 2)"},
      {"uart:rx=CH1:baudrate=9600", 60.0,
       "a bit at 9600 baud (baudrate) lasts 104.167 us, under 2 "
       "samples of the capture's 60 us period"},
      {"uart:rx=CH1:baudrate=3000", 166.667,
       "lasts 333.333 us, under 2 samples of the "
       "capture's 166.667 us period"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    std::vector<Annotation> anns;
    std::string error;
    EXPECT_FALSE(decode::RunDecoders(Specs({c.decoder}), uart, c.period, anns, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// morse waits for a share of its time unit: one shorter than a sample would never move on (the
// decoder hung), so it is refused; one of a sample or more decodes.
TEST_F(DecodeTest, ATimeShorterThanASampleIsRefusedBeforeTheDecoderWaitsOnIt) {
  const std::vector<uint8_t> uart = decodetest::Uart("Hi", 9600, 1.0);
  const struct {
    const char* decoder;
    const char* says;  // "" for a run that decodes
  } cases[] = {
      {"morse:data=CH1:timeunit=.0000000000000000004",
       "morse: timeunit=4e-19 s is shorter than the capture's 1 us period (a time needs at least "
       "one sample)"},
      {"morse:data=CH1:timeunit=0.0000009", "timeunit=9e-07 s is shorter than"},
      {"morse:data=CH1:timeunit=0.000001", ""},
      {"morse:data=CH1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    std::vector<Annotation> anns;
    std::string error;
    const bool ran = decode::RunDecoders(Specs({c.decoder}), uart, 1.0, anns, error);
    EXPECT_EQ(ran, *c.says == 0) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// An error of the decoder itself is logged on the library's thread; its reason comes with
// every run, in one line without the traceback, while every core is busy.
TEST_F(DecodeTest, ADecodersOwnErrorGivesItsReasonInOneLineEveryRun) {
  const std::vector<uint8_t> spi = decodetest::SpiTransfer({0xA5}, {0x5A});
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    busy.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  int without_reason = 0, multi_line = 0;
  std::string last;
  ::testing::internal::CaptureStderr();
  for (int run = 0; run < 60; ++run) {
    std::vector<Annotation> anns;
    std::string error;
    if (decode::RunDecoders(Specs({"spi:clk=CH1"}), spi, 1.0, anns, error)) continue;
    last = error;
    without_reason += error.find("MISO or MOSI") == std::string::npos;
    multi_line +=
        error.find('\n') != std::string::npos || error.find("Traceback") != std::string::npos;
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  stop = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(without_reason, 0) << last;
  EXPECT_EQ(multi_line, 0) << last;
  EXPECT_EQ(printed, "");
  EXPECT_NE(last.find("the decoder stopped with an error: ChannelError"), std::string::npos)
      << last;
}

// The resident memory of the process, in bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A run leaves nothing behind: over 2000 runs (after 200 that fill Python's and the library's
// caches) the process grows by less than 300 bytes a run; it grew by about 2.8 KB a run when
// every decoder instance stayed alive.
TEST_F(DecodeTest, RunsLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine and counts the heap itself: neither
  // figure says anything about what a run keeps there.
  GTEST_SKIP() << "resident memory and heap figures mean nothing under AddressSanitizer";
#endif
  const std::vector<uint8_t> hello = decodetest::Uart("Hello", 9600, 10.0);
  const std::vector<DecoderChoice> stack = Specs({"uart:rx=CH1:baudrate=9600"});
  auto runs = [&](int n) {
    for (int i = 0; i < n; ++i) {
      std::vector<Annotation> anns;
      std::string error;
      ASSERT_TRUE(decode::RunDecoders(stack, hello, 10.0, anns, error)) << error;
    }
  };
  runs(200);
  const long rss_before = ResidentBytes();
  const size_t heap_before = mallinfo2().uordblks;
  const int n = 2000;
  runs(n);
  const long rss_growth = ResidentBytes() - rss_before;
  const long heap_growth = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(heap_before);
  EXPECT_LT(rss_growth, 300L * n) << rss_growth / n << " bytes a run";
  EXPECT_LT(heap_growth, 300L * n) << heap_growth / n << " bytes a run";
}

TEST_F(DecodeTest, TheListHoldsTheCommonDecodersWithTheirChannelsAndOptions) {
  std::string error;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  ASSERT_TRUE(error.empty()) << error;
  // Returns an iterator into the list, so each id is asserted to be present before its result is
  // dereferenced.
  auto find = [&](const std::string& id) {
    return std::find_if(all.begin(), all.end(),
                        [&](const decode::DecoderInfo& d) { return d.id == id; });
  };
  ASSERT_NE(find("uart"), all.end());
  ASSERT_NE(find("i2c"), all.end());
  ASSERT_NE(find("eeprom24xx"), all.end());
  const decode::DecoderInfo& uart = *find("uart");
  EXPECT_TRUE(decode::FitsOurChannels(uart));
  EXPECT_FALSE(decode::FitsOurChannels(*find("eeprom24xx")));  // reads I2C, not channels
  ASSERT_GE(uart.channels.size(), 2u);
  EXPECT_EQ(uart.channels[0].id, "rx");
  const auto baud = std::find_if(uart.options.begin(), uart.options.end(),
                                 [](const decode::DecoderOption& o) { return o.id == "baudrate"; });
  ASSERT_NE(baud, uart.options.end());
  // The option is a whole number, yet its default is held as text, as the settings of a choice
  // are.
  EXPECT_EQ(baud->type, 'i');
  EXPECT_EQ(baud->default_text, "115200");
}

}  // namespace
