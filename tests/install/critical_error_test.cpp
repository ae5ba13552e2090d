// The critical-error handler on interrupt 24h: its box, its answers, and its place in the
// vector table for the whole run.
#include "install/critical_error.h"

#include "install_fixture.h"
#include "rtl/cp437.h"

namespace install::testing {
namespace {

class CriticalErrorTest : public InstallFixture {
 protected:
  // Raises a critical error as DOS does and keeps what the handler answered.
  struct Call {
    uint16_t ax = 0, di = 0;
    pc::Regs out;
  };
  // BX gets a marker that the handler must hand back. The last assignment is reached only when the
  // interrupt returns, so after an Abort c.out keeps its initial values.
  static void Raise(Call& c) {
    pc::Regs r;
    r.ax = c.ax;
    r.bx = 0x1234;
    r.di = c.di;
    pc::M().Int(0x24, r);
    c.out = r;
  }
  // Every character and attribute of the text screen.
  std::string Screen() {
    // Two bytes a cell, 4000 in all, so comparing two of these strings also finds a cell that
    // changed only its colour.
    std::string s;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        s += static_cast<char>(h_->CharAt(col, row));
        s += static_cast<char>(h_->AttrAt(col, row));
      }
    return s;
  }
  // The box: window 15..65 x 10..16 with a frame; its inside starts at column 16, row 11.
  std::string BoxRow(int row, int n) { return Cells(17, 10 + row, n); }
};

TEST_F(CriticalErrorTest, BoxShowsTheMessageOfTheErrorCode) {
  struct Case {
    uint16_t di;
    std::string text;
  };
  const Case cases[] = {
      {0x0000, "Gerät ist schreibgeschützt"_cp437},
      {0x0002, "Laufwerk nicht bereit"},
      {0x0009, "Kein Papier mehr im Drucker"},
      {0x000B, "Lesefehler"},
      {0x000C, "Allgemeiner nicht näher spezifizierter Fehler"_cp437},
      {0x0040, "Allgemeiner nicht näher spezifizierter Fehler"_cp437},
      {0xFF05, "Falsche Anforderungsblocklänge"_cp437},  // only the low byte of DI counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("DI = " + std::to_string(c.di));
    Call call{0x3800, c.di, {}};
    Run([&] { Raise(call); });
    EXPECT_EQ(BoxRow(2, 36), "ACHTUNG - Kritischer Hardwarefehler:");
    // In code page 437 an umlaut is one byte, so size() is also the number of screen columns to
    // read.
    EXPECT_EQ(BoxRow(3, static_cast<int>(c.text.size())), c.text);
    EXPECT_EQ(BoxRow(4, 45), "Ignorieren, Wiederholen, Abbrechen? [I,W,A]=>");
    EXPECT_EQ(h_->AttrAt(17, 12), 0x71);  // blue on light grey
    // The handler still waits here; an answer lets this run end before the next case starts.
    H().Key("i");
    Go();
    EXPECT_EQ(H().ExitCode(), 0);
  }
}

TEST_F(CriticalErrorTest, AnswersIgnoreRetryAndOnlyThose) {
  struct Case {
    std::vector<std::string> keys;
    int al;  // -1: the program ended with exit code 3
  };
  // The scan codes are 49h for PgUp, 57h for Shift+F4 and 41h for F7, the letters I, W and A. If
  // the handler took the second byte of an extended key for a letter, PgUp would already answer 0
  // instead of the 1 that w gives.
  const Case cases[] = {
      {{"i"}, 0},
      {{"Shift+I"}, 0},
      {{"w"}, 1},
      {{"Shift+W"}, 1},
      {{"Esc", "Enter", "x", "Space", "w"}, 1},
      {{"PgUp", "Shift+F4", "F7", "w"}, 1},  // extended keys whose scan codes read I, W, A
      {{"a"}, -1},
      {{"q", "Shift+A"}, -1},
  };
  for (const auto& c : cases) {
    std::string keys;
    for (const auto& k : c.keys) keys += k + " ";
    SCOPED_TRACE("keys " + keys);
    // AL starts as 3, which is neither answer, so a handler that leaves AL alone fails each case
    // that returns.
    Call call{0x3A03, 0x0002, {}};
    bool returned = false;
    Run([&] {
      Raise(call);
      returned = true;
    });
    for (const auto& k : c.keys) H().Key(k);
    Go();
    if (c.al < 0) {
      EXPECT_EQ(H().ExitCode(), 3);
      EXPECT_FALSE(returned);
      // The prompt fills 45 cells from column 17, columns 17 to 61, so the answer appears in
      // column 62; row 14 is row 4 of BoxRow. A small a is shown as a capital too.
      EXPECT_EQ(h_->CharAt(62, 14), 'A');  // the answer stays on screen
    } else {
      EXPECT_EQ(H().ExitCode(), 0);
      ASSERT_TRUE(returned);
      EXPECT_EQ(call.out.al(), c.al);
      EXPECT_EQ(call.out.ah(), 0x3A);  // AH as DOS passed it
      EXPECT_EQ(call.out.bx, 0x1234);
      EXPECT_EQ(call.out.di, 0x0002);
    }
  }
}

TEST_F(CriticalErrorTest, TwoErrorsInARowLeaveTheScreenAsBefore) {
  uint8_t attr_before = 0, attr_after = 0;
  Call first{0x3800, 0, {}}, second{0x3800, 2, {}};
  Run([&] {
    uilib::OpenBox(10, 10, 70, 14, 1, "< Installation >");
    uilib::WriteAt(2, 2, "below the box");
    attr_before = uilib::TextAttr();
    // Stops the program before the first error, so that Screen() can record the picture both boxes
    // must restore.
    uilib::ReadKey();  // the test looks at the screen here
    Raise(first);
    Raise(second);
    attr_after = uilib::TextAttr();
  });
  const std::string before = Screen();
  H().Key("Enter");
  Go();
  EXPECT_TRUE(H().ScreenContains("Gerät ist schreibgeschützt"));
  H().Key("w");
  Go();
  EXPECT_TRUE(H().ScreenContains("Laufwerk nicht bereit"));
  // The first box must be gone before the second is drawn, or its text would be saved and restored
  // as background.
  EXPECT_FALSE(H().ScreenContains("Gerät ist schreibgeschützt"));
  H().Key("i");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(attr_after, attr_before);
  EXPECT_EQ(first.out.al(), 1);
  EXPECT_EQ(second.out.al(), 0);
}

TEST_F(CriticalErrorTest, VectorIsPutBackHoweverTheProgramEnds) {
  struct Case {
    std::string name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"normal end", [] {}},
      {"Halt(1)", [] { rtl::Halt(1); }},
      {"run-time error",
       [] {
         // Keeps the run-time error's message out of the test output.
         rtl::SetErrorOutput([](const std::string&) {});
         rtl::RunError(100);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool handler_in_place = false;
    pc::Vector dos_vector;
    Run([&] {
      // Read while the program runs, when the handler is installed and the vector it replaced is
      // saved.
      dos_vector = CriticalError().SavedVector;
      handler_in_place = !(pc::M().GetVector(0x24) == dos_vector);
      c.end();
    });
    EXPECT_TRUE(handler_in_place);
    EXPECT_TRUE(h_->machine().GetVector(0x24) == dos_vector);
    EXPECT_TRUE(h_->machine().GetVector(0x24) == Install().StartVectors[0x24]);
  }
}

TEST_F(CriticalErrorTest, WriteProtectedTargetAsksAndRetryContinuesTheCopy) {
  // More than one block of 40960 bytes, so the copy must go on correctly after the retries.
  WriteFile(Dist() / "A.BIN", Pattern(50000));
  Run([&] {
    Dos().SetWriteProtected('D', true);
    CopyFiles("C:\\DIST", "A.BIN", "D:\\");
  });
  EXPECT_TRUE(H().ScreenContains("Gerät ist schreibgeschützt"));
  H().Key("w");  // still protected: the box comes back
  Go();
  EXPECT_TRUE(H().ScreenContains("Gerät ist schreibgeschützt"));
  // Lifted before the key is sent, since Retry repeats the refused call at once.
  Dos().SetWriteProtected('D', false);
  H().Key("W");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "A.BIN"), Pattern(50000));
}

TEST_F(CriticalErrorTest, AbortEndsWithExitCodeThree) {
  WriteFile(Dist() / "A.BIN", "data");
  Run([&] {
    Dos().SetWriteProtected('D', true);
    CopyFiles("C:\\DIST", "A.BIN", "D:\\");
  });
  H().Key("a");
  Go();
  // Code 3 sets Abort apart from the installer's own error screen, which ends with 1.
  EXPECT_EQ(H().ExitCode(), 3);
  EXPECT_FALSE(fs::exists(D() / "A.BIN"));
}

// Here the reading side fails: the box must also come for drive C, and Retry must still deliver
// the whole file.
TEST_F(CriticalErrorTest, DriveNotReadyOnTheSource) {
  WriteFile(Dist() / "A.BIN", "data");
  Run([&] {
    Dos().SetNotReady('C', true);
    CopyFiles("C:\\DIST", "A.BIN", "D:\\");
  });
  EXPECT_TRUE(H().ScreenContains("Laufwerk nicht bereit"));
  Dos().SetNotReady('C', false);
  H().Key("w");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(ReadFile(D() / "A.BIN"), "data");
}

}  // namespace
}  // namespace install::testing
