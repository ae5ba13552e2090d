/*
 * Checks how captures are written to disk, recognised, copied and parsed, on a simulated DOS
 * machine whose drive C: is a host directory. Most tests put bytes into that directory, call one
 * analyser function and compare the resulting file, the shared view state or the run-time error
 * state. Table-driven tests run their cases on one machine, so a pass sets again the state it is
 * about to test. Towards the end the line sources, the reader and the period parser are called
 * directly, without a whole capture around them.
 */
#include "analyser/capture_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "acquisition/capture_fixture.h"
#include "pc/speaker.h"

namespace {

using acqtest::CaptureFixture;
using analyser::Analyser;
namespace fs = std::filesystem;

using CaptureFileTest = CaptureFixture;

// With a ten-character period the header is 6 + 12 = 18 bytes, a length the checks below rely on.
std::string Header(const std::string& period = "     1.250") {
  return "WVFM\r\n" + period + "\r\n";
}

TEST_F(CaptureFileTest, WritesTheRingInTimeOrderWithoutEmptySlotsThenEveryPostSample) {
  struct Case {
    const char* name;
    uint8_t trigger;
    std::map<size_t, uint8_t> slots;  // all others hold 254
    uint16_t last;
    double period;
    std::vector<std::string> lines;
  };
  // The first 256 slots are a ring, read from the slot after the trigger round to the trigger
  // itself; slots 256 up to and including `last` follow in plain order. In the first case trigger
  // 3 gives slots 4..255 (only 200 is filled: 7), then 0..3 (10, 30, 40, with slot 1 empty), then
  // 256..258. Slot 256 holds 254 and is still written, because that value means "empty" in the
  // ring alone.
  const Case cases[] = {
      {"part of the ring, 254 after the trigger kept",
       3,
       {{0, 10}, {2, 30}, {3, 40}, {200, 7}, {257, 100}, {258, 255}},
       258,
       1.25,
       {"WVFM", "     1.250", "7", "10", "30", "40", "254", "100", "255"}},
      {"trigger in slot 255: nothing comes before slot 0",
       255,
       {{0, 1}, {254, 2}, {255, 3}, {256, 0}},
       256,
       1234567.5,
       {"WVFM", "1234567.500", "1", "2", "3", "0"}},
      {"no post-trigger samples", 0, {{0, 99}}, 255, 0.5, {"WVFM", "     0.500", "99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buf(acquisition::kSampleBufferSize, analyser::kEmptySlot);
    for (auto [slot, v] : c.slots) buf[slot] = v;
    analyser::WriteCaptureFile(buf, c.trigger, c.last, c.period);
    EXPECT_EQ(Lines(dir / "log_data"), c.lines);
    // The expected lines hold no line ends, so the raw header bytes are compared too. The
    // eleven-character 1234567.500 makes a header of 19 bytes, which leaves its final LF outside
    // the 18 looked at.
    EXPECT_EQ(Get(dir / "log_data").substr(0, 18), Header(c.lines[1]).substr(0, 18));
    EXPECT_FALSE(fs::exists(dir / "LOG_DATA.$$$"));
  }
}

// A full disk while "log_data" is written ends the program with the run-time error and
// leaves the previous capture and no temporary file.
TEST_F(CaptureFileTest, AFailedWriteKeepsThePreviousCapture) {
  const std::string old = Header() + "200\r\n201\r\n";
  Put(dir / "log_data", old);
  std::vector<uint8_t> buf(acquisition::kSampleBufferSize, 123);
  // The 40001 samples need about 200,000 bytes at five a line, so a limit of 100 is sure to be
  // hit. 101 is the Pascal run-time error for a failed disk write.
  dos->SetDiskFullAfter('C', 100);
  std::string message;
  rtl::SetErrorOutput([&](const std::string& line) { message = line; });
  const int code = rtl::RunProgram([&] { analyser::WriteCaptureFile(buf, 255, 40000, 1.25); });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(message, "Runtime error 101");
  EXPECT_EQ(Get(dir / "log_data"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CaptureFileTest, CheckCaptureFileCountsSampleLinesAndTestsTheSignature) {
  struct Case {
    const char* name;
    std::string content;
    uint16_t length;
    bool ok;
  };
  // CaptureLength is set even when the signature is wrong: the lower-case file still counts 1. The
  // two lengths for files without a full header fit (size - 18) / 5, cut towards zero and kept in
  // 16 bits: 0 bytes give -3, so 65533, and 7 bytes give -2, so 65534. The Ctrl-Z literal is split
  // because a 9 right after \x1a would be read as part of the hex escape.
  const Case cases[] = {
      {"empty: the size formula", "", 65533, false},
      {"the two header lines only (18 bytes)", Header(), 0, true},
      {"samples below 100 all count", Header() + "5\r\n17\r\n200\r\n", 3, true},
      {"a last line without its line end", Header() + "1\r\n2", 2, true},
      {"Ctrl-Z ends the file",
       Header() + "1\r\n\x1a"
                  "9\r\n",
       1, true},
      {"LF alone ends a line", "WVFM\n 1.250\n7\n", 1, true},
      {"lower-case signature", "wvfm\r\n     1.250\r\n100\r\n", 1, false},
      {"signature with more after it", "WVFM2\r\n     1.250\r\n", 0, false},
      {"one short line: the size formula", "garbage", 65534, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(dir / "CAP", c.content);
    // Values that a reset does not leave behind, so the checks below show that an existing file
    // resets the view and Escaped even if its signature fails.
    Analyser().view.ViewPosition = 77;
    Analyser().view.ZoomFactor = 16;
    uilib::Lib().Escaped = true;
    EXPECT_EQ(analyser::CheckCaptureFile("cap"), c.ok);
    EXPECT_EQ(Analyser().view.CaptureLength, c.length);
    EXPECT_EQ(Analyser().view.ViewPosition, 0);
    EXPECT_EQ(Analyser().view.ZoomFactor, analyser::kDefaultZoom);
    EXPECT_FALSE(uilib::Lib().Escaped);
    // The size counts raw bytes: the Ctrl-Z case gives 25, although the lines end at the mark
    // after 21.
    EXPECT_EQ(analyser::CaptureFileSize("cap"), int32_t(c.content.size()));
  }
}

TEST_F(CaptureFileTest, AMissingFileBeepsAndChangesNothing) {
  Analyser().view.ViewPosition = 77;
  Analyser().view.CaptureLength = 500;
  pc::Speaker& sp = *m->Part<pc::Speaker>();
  sp.ClearLog();
  // The missing file has to be noticed before the view is reset, or a mistyped name would lose the
  // position in the capture on show.
  EXPECT_FALSE(analyser::CheckCaptureFile("nothere"));
  EXPECT_EQ(Analyser().view.ViewPosition, 77);
  EXPECT_EQ(Analyser().view.CaptureLength, 500);
  const auto log = sp.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].ns - log[0].ns, 100'000'000);
  EXPECT_EQ(analyser::CaptureFileSize("nothere"), -1);
}

TEST_F(CaptureFileTest, StoreCaptureAsCopiesWhatTheSourceNames) {
  std::string big;
  for (int i = 0; i < 3000; ++i) big += std::to_string(100 + i % 156) + "\r\n";
  struct Case {
    const char* name;
    std::string source, target;
    std::string copied;  // empty: no target afterwards
  };
  // "big" in the last column stands for the 15000-byte text built above. S* passes over BIG and
  // FIRST, while *.* gives BIG as the first entry that is a real file.
  const Case cases[] = {
      {"a plain name", "CAPS\\FIRST", "OUT", "first"},
      {"a pattern takes the first match", "CAPS\\S*", "OUT", "second"},
      {"a leading backslash is dropped", "\\CAPS\\SECOND", "OUT", "second"},
      {"dot entries are skipped", "CAPS\\*.*", "OUT", "big"},
      {"more than one block", "CAPS\\BIG", "OUT", "big"},
      {"no match: nothing", "CAPS\\NONE*", "OUT", ""},
      {"a target that cannot be created: nothing", "CAPS\\FIRST", "NODIR\\OUT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a case that copies nothing would find the copy made by the case before it.
    fs::remove_all(dir / "OUT");
    Put(dir / "CAPS" / "FIRST", "first");
    Put(dir / "CAPS" / "SECOND", "second");
    Put(dir / "CAPS" / "BIG", big);
    analyser::StoreCaptureAs(c.source, c.target);
    const std::string want = c.copied == "big" ? big : c.copied;
    EXPECT_EQ(fs::exists(dir / "OUT"), !want.empty());
    if (!want.empty()) {
      EXPECT_EQ(Get(dir / "OUT"), want);
    }
    // A failed open or create must leave neither a pending I/O error nor I/O checking switched
    // off, since both would carry over into the program's next file operation.
    EXPECT_EQ(rtl::IOResult(), 0);
    EXPECT_TRUE(rtl::IoChecks());
  }
}

TEST_F(CaptureFileTest, StoreCaptureAsLosesNothingWhenItCannotCopy) {
  const std::string data(10000, '7');
  Put(dir / "log_data", data);
  // Onto itself: the source is not emptied.
  analyser::StoreCaptureAs("log_data", "LOG_DATA");
  // DOS names ignore case, so source and target are one file here, and creating the target would
  // have cut the source to nothing.
  EXPECT_EQ(Get(dir / "log_data"), data);
  // A write that falls short leaves no partial copy.
  dos->SetDiskFullAfter('C', 5000);
  analyser::StoreCaptureAs("log_data", "COPY");
  EXPECT_FALSE(fs::exists(dir / "COPY"));
  EXPECT_EQ(Get(dir / "log_data"), data);
}

TEST_F(CaptureFileTest, ACaptureReplacesTheOldFile) {
  Put(dir / "log_data", Header() + "1\r\n");
  Analyser().acq.TriggerMode = 2;
  port.script = [](size_t) { return uint8_t(0x80); };
  acquisition::Capture();
  ASSERT_FALSE(uilib::Lib().Escaped);
  EXPECT_TRUE(analyser::CheckCaptureFile("log_data"));
  // The first sample is not tested against the trigger, so the second is the earliest that can
  // fire: 2 samples up to the trigger and 745 after it make 747, with nothing left of the old
  // one-sample file.
  EXPECT_EQ(Analyser().view.CaptureLength, 2 + 745);
  EXPECT_EQ(Samples(), std::vector<int>(2 + 745, 0x80));
}

// A Store to a device name, in any directory and with any extension, makes no file: the
// printers and the screen get the capture's bytes, NUL takes them, AUX and COM1..COM4 are not
// ready (the copy ends, nothing is reported). A device is never a capture to Load either.
TEST_F(CaptureFileTest, StoreToADeviceWritesNoFile) {
  const std::string capture = Header() + "200\r\n201\r\n";
  Put(dir / "log_data", capture);
  fs::create_directories(dir / "SUB");
  std::string printed, shown;
  // Interrupt 17h function 00h prints the character in AL. The answer 90h in AH means "not busy"
  // and "selected", so the printer counts as ready.
  m->SetVector(0x17, m->MakeVector([&](pc::Regs& r) {
    if (r.ah() == 0) printed += static_cast<char>(r.al());
    r.set_ah(0x90);
  }));
  const pc::Vector video = m->GetVector(0x10);
  m->SetVector(0x10, m->MakeVector([&](pc::Regs& r) {
    if (r.ah() == 0x0E) shown += static_cast<char>(r.al());
    video(r);
  }));
  const struct {
    const char* target;
    char gets;  // 'P' the printer, 'S' the screen, '-' nothing
  } cases[] = {
      {"CON", 'S'},
      {"con.txt", 'S'},
      {"SUB\\Con", 'S'},
      {"AUX", '-'},
      {"C:\\SUB\\aux.dat", '-'},
      {"COM1", '-'},
      {"com4.cap", '-'},
      {"NUL", '-'},
      {"SUB\\nul.x", '-'},
      {"PRN", 'P'},
      {"lpt1.txt", 'P'},
      {"C:\\SUB\\LPT1", 'P'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    printed.clear();
    shown.clear();
    analyser::StoreCaptureAs("log_data", c.target);
    EXPECT_EQ(printed, c.gets == 'P' ? capture : "");
    EXPECT_EQ(shown, c.gets == 'S' ? capture : "");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SUB", "log_data"}));
    EXPECT_EQ(Get(dir / "log_data"), capture);
    EXPECT_EQ(rtl::IOResult(), 0);

    Analyser().view.ViewPosition = 77;
    EXPECT_FALSE(analyser::CheckCaptureFile(c.target));
    EXPECT_EQ(Analyser().view.ViewPosition, 77);
  }
}

}  // namespace

namespace {

// The same bytes give the same lines whether they come from a DOS text file or from memory,
// and the reader takes the header and the samples from them alike.
TEST_F(CaptureFileTest, ADosFileAndTheSameBytesInMemoryGiveTheSameLines) {
  // Mixed line ends, blank lines, Ctrl-Z and a line of 300 characters against the limit of 100
  // given to Next. No expected lines are written down; the two sources only have to split and cut
  // alike.
  const std::string contents[] = {
      Header() + "120\r\n56\r\n",
      "WVFM\n 2,5\n1\n\n  7 x\n",
      "WVFM\r 1.000\r1\r\n2\n\r3",
      "WVFM\r\n1.0\r\n9\r\n\x1a"
      "10\r\n",
      "",
      "\x1a",
      "\r\n\r\n",
      "WVFM\r\n" + std::string(300, '7') + "\r\n",
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(testing::PrintToString(content.substr(0, 40)));
    Put(dir / "CAP", content);
    auto lines_of = [](analyser::CaptureLineSource& src) {
      std::vector<std::string> out;
      for (std::string line; src.Next(line, 100);) out.push_back(line);
      return out;
    };
    analyser::DosCaptureLines dos("cap");
    ASSERT_TRUE(dos.opened());
    analyser::TextCaptureLines text(content);
    const std::vector<std::string> from_dos = lines_of(dos), from_text = lines_of(text);
    EXPECT_EQ(from_dos, from_text);
    EXPECT_EQ(dos.error(), 0);
  }
  analyser::TextCaptureLines text("WVFM\r\n 2,5\r\n\r\n7 x\r\n$1f\r\nq\r\n");
  analyser::CaptureReader reader(text);
  double period = 0;
  long long v = 0;
  EXPECT_TRUE(reader.ReadSignature());
  EXPECT_TRUE(reader.ReadPeriod(period));
  EXPECT_EQ(period, 2.5);
  ASSERT_EQ(reader.ReadSample(v), analyser::CaptureReader::Sample::kSample);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(reader.line(), 4u);
  ASSERT_EQ(reader.ReadSample(v), analyser::CaptureReader::Sample::kSample);
  EXPECT_EQ(v, 31);
  EXPECT_EQ(reader.ReadSample(v), analyser::CaptureReader::Sample::kBad);
  EXPECT_EQ(reader.text(), "q");
  EXPECT_EQ(reader.line(), 6u);
  EXPECT_EQ(reader.ReadSample(v), analyser::CaptureReader::Sample::kEnd);
}

TEST_F(CaptureFileTest, ThePeriodLineIsARealWithCommasAsPointsAndBlanksRemoved) {
  const struct {
    const char* line;
    bool ok;
    double us;
  } cases[] = {
      {"     1.250", true, 1.25},
      {"1,5", true, 1.5},
      {" 1 2 . 5 ", true, 12.5},
      {"+2", true, 2},
      {"-0.5", true, -0.5},
      {".5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"", false, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e400", false, 0},
      {"0x10", false, 0},
  };
  // The parser checks the form and not the range, so -0.5 passes. 1e400 fails because it overflows
  // a double; inf, nan and 0x10 fail although C's strtod would take them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    double us = -7;
    EXPECT_EQ(analyser::ParseCapturePeriod(c.line, us), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(us, c.us);
    }
  }
}

}  // namespace
