/*
 * Checks the message table and the boxes for errors, information, waiting and printers by running
 * each box in a simulated program. A box keeps its program waiting, so a test starts it, reads the
 * screen while it stands, then sends a key or a click and checks what it left in Escaped, LastKey
 * or the result. The printer tests also set the printers' faults before the box runs, and one
 * clears a fault while the box waits.
 */
#include "uilib/messages.h"

#include "pc/printer.h"
#include "rtl/cp437.h"
#include "text_ui_fixture.h"

namespace uitest {
namespace {

using uilib::Lib;

// The error box: frame at columns 26..54, rows 10..15; its text window starts at column 27,
// row 11; "[OK]" at columns 38..41, row 13.
constexpr int kTextCol = 27, kTextRow = 11;
// Magenta on grey is 5 + 16 * 7 = 117 and white on blue is 15 + 16 = 31.
constexpr uint8_t kMessageAttr = 5 + 16 * 7, kOkAttr = 15 + 16 * 1;

// Widths are counted in bytes. _cp437 makes one byte of each umlaut, where UTF-8 takes two and
// would make entry 1 27 long. Numbers outside 0 to 99 give an empty string.
TEST(MessageTable, EntriesAreTwentySixWideAndUnlistedOnesEmpty) {
  uilib::InitMessages();
  EXPECT_EQ(uilib::Message(0), "   Helpfile not found     ");
  EXPECT_EQ(uilib::Message(1), "     Keine Einträge       "_cp437);
  EXPECT_EQ(uilib::Message(13), "   Keine Meßaufgabe !     "_cp437);
  EXPECT_EQ(uilib::Message(99), "     Netzwerkfehler       ");
  for (int n : {7, 32, 50, 98}) EXPECT_EQ(uilib::Message(n), "") << n;
  for (int n = 0; n < 100; ++n) {
    const std::string m = uilib::Message(n);
    if (!m.empty()) {
      EXPECT_EQ(m.size(), 26u) << "entry " << n;
    }
  }
  EXPECT_EQ(uilib::Message(100), "");
  EXPECT_EQ(uilib::Message(-1), "");
}

using MessageBoxTest = TextUiTest;

TEST_F(MessageBoxTest, ErrorBoxShowsItsEntryAndClosesOnlyOnOk) {
  Run([] {
    FillScreen();
    uilib::ErrorBox(0);
  });
  EXPECT_EQ(Text(27, 10, 10), "< Fehler >");
  // The message starts one column and one row inside the text window, at column 28, row 12. That
  // leaves exactly 26 columns before the frame at column 54.
  EXPECT_EQ(Text(kTextCol + 1, kTextRow + 1, 26), "   Helpfile not found     ");
  EXPECT_EQ(Attr(kTextCol + 4, kTextRow + 1), kMessageAttr);
  EXPECT_EQ(Text(38, 13, 4), "[OK]");
  EXPECT_EQ(Attr(38, 13), kOkAttr);
  EXPECT_EQ(Tones(), std::vector<unsigned>{220});
  // Column 40 lies within [OK], but row 12 is one above it, so the row has to match as well.
  Click(40, 12);
  EXPECT_FALSE(Done()) << "a click beside [OK] leaves the box open";
  Keys({"X"});
  EXPECT_FALSE(Done()) << "other keys are ignored";
  Click(40, 13);
  ASSERT_TRUE(Done());
  EXPECT_TRUE(Lib().Escaped);
  // The fill pattern at column 26, row 10 is (800 + 26) % 90 = 16 places after '!', which is '1'.
  // Seeing it shows that the frame corner is gone.
  EXPECT_EQ(Text(26, 10, 1), std::string(1, '!' + (10 * 80 + 26) % 90)) << "screen restored";
}

// Escaped is set even after Enter, so it cannot tell a caller how the box was closed; LastKey can,
// with 13 or 27. Entry 50 has no text in the table and, like entry 40, shows the general error
// line.
TEST_F(MessageBoxTest, EveryBoxSetsEscapedHoweverItIsClosed) {
  const struct Case {
    const char* name;
    std::function<void()> box;
    const char* key;
    std::string line;  // what shows at text row 2
  } cases[] = {
      {"error box, Enter", [] { uilib::ErrorBox(1); }, "Enter", "     Keine Einträge       "_cp437},
      {"unused entry 40", [] { uilib::ErrorBox(40); }, "Esc", "   Allgemeiner Fehler     "},
      {"unused entry 50", [] { uilib::ErrorBox(50); }, "Enter", "   Allgemeiner Fehler     "},
      {"info box, Enter", [] { uilib::InfoBox("< Info >", "eins", "zwei"); }, "Enter",
       std::string(11, ' ') + "zwei" + std::string(11, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run([&c] { c.box(); });
    EXPECT_EQ(Text(kTextCol + 1, kTextRow + 1, static_cast<int>(c.line.size())), c.line);
    Keys({c.key});
    ASSERT_TRUE(Done());
    EXPECT_TRUE(Lib().Escaped);
    EXPECT_EQ(Lib().LastKey, std::string(c.key) == "Enter" ? 13 : 27);
  }
}

TEST_F(MessageBoxTest, InfoBoxCentresEachLineInAtLeastTwentyFiveCharacters) {
  const struct Case {
    std::string in, shown;
  } cases[] = {
      {"abc", std::string(11, ' ') + "abc" + std::string(11, ' ')},
      {"", std::string(26, ' ')},
      {"abcd", std::string(11, ' ') + "abcd" + std::string(11, ' ')},
      {std::string(30, 'x'), std::string(26, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.in + "\"");
    Run([&c] { uilib::InfoBox("< Info >", c.in, ""); });
    EXPECT_EQ(Text(27, 10, 8), "< Info >");
    EXPECT_EQ(Text(kTextCol + 1, kTextRow, static_cast<int>(c.shown.size())), c.shown);
    EXPECT_EQ(Attr(kTextCol + 1, kTextRow), kMessageAttr);
    // The rest of the row up to the frame is box background.
    EXPECT_EQ(Text(kTextCol + 1 + static_cast<int>(c.shown.size()), kTextRow,
                   26 - static_cast<int>(c.shown.size())),
              std::string(26 - c.shown.size(), ' '));
    Keys({"Esc"});
    ASSERT_TRUE(Done());
  }
}

TEST_F(MessageBoxTest, WaitBoxBlinksUntilClosed) {
  uint8_t attr_after = 0;
  Run([&] {
    FillScreen();
    uilib::ShowWait();
    // The loop keeps the box up until a key arrives. ReadKey then takes that key, so it is not
    // left over for later input.
    while (!uilib::KeyPressed()) {
    }
    uilib::ReadKey();
    uilib::CloseWait();
    attr_after = uilib::TextAttr();
  });
  EXPECT_EQ(Text(35, 12, 14), " BITTE WARTEN ");
  // Bit 7 of the attribute makes the text blink; the other bits are the usual message colours.
  EXPECT_EQ(Attr(35, 12), 0x80 | kMessageAttr);
  Keys({"Enter"});
  ASSERT_TRUE(Done());
  EXPECT_EQ(Text(35, 12, 1), std::string(1, '!' + (12 * 80 + 35) % 90));
  // Closing the box leaves the window text colour as the current one, so the caller's next output
  // appears in it.
  EXPECT_EQ(attr_after, 1 + 16 * 7);
}

class TextPrinterBoxTest : public TextUiTest {
 protected:
  pc::Printer& printer() { return *host().machine().Part<pc::Printer>(); }
  // Runs PrinterErrorBox(port) with LPT1 switched off or on, the other printers the opposite.
  void StartBox(int port, bool lpt1_ready) {
    // Giving the other two printers the opposite state shows which one was asked. SetFault counts
    // from 0, so 0 is LPT1.
    Run([this, port, lpt1_ready] {
      auto* p = pc::M().Part<pc::Printer>();
      p->SetFault(0, lpt1_ready ? pc::Printer::Fault::None : pc::Printer::Fault::NotReady);
      p->SetFault(1, lpt1_ready ? pc::Printer::Fault::NotReady : pc::Printer::Fault::None);
      p->SetFault(2, lpt1_ready ? pc::Printer::Fault::NotReady : pc::Printer::Fault::None);
      result_ = uilib::PrinterErrorBox(port) ? 1 : 0;
    });
  }
  bool BoxShown() { return Text(11, 8, 8) == "<Fehler>"; }
  // -1 stands for no answer yet, which a bool could not express while the box is still waiting.
  int result_ = -1;
};

// Ports 0 and 7 name none of the three printers. They are answered for LPT1, the only one that is
// ready here.
TEST_F(TextPrinterBoxTest, AReadyPrinterAnswersAtOnceWithoutBoxOrTone) {
  for (int port : {1, 0, 7}) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    StartBox(port, true);
    ASSERT_TRUE(Done());
    EXPECT_EQ(result_, 1);
    EXPECT_TRUE(Tones().empty());
    EXPECT_FALSE(BoxShown());
  }
}

// Now LPT1 is the only printer that is off, so the box for ports 0 and 7 shows that they do not
// fall back to one that is ready.
TEST_F(TextPrinterBoxTest, APrinterThatIsOffShowsTheBoxWithItsTone) {
  for (int port : {1, 0, 7}) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    StartBox(port, false);
    ASSERT_FALSE(Done());
    EXPECT_TRUE(BoxShown());
    EXPECT_EQ(Text(11, 9, 59), "                DRUCKER NICHT EINGESCHALTET                ");
    EXPECT_EQ(Attr(11, 9), 4 + 16 * 7);
    EXPECT_EQ(Text(11, 11, 59),
              "Drucker einschalten und eine Taste betätigen <ESC>=Abbruch>"_cp437);
    EXPECT_EQ(Attr(11, 11), 0 + 16 * 7);
    EXPECT_EQ(Tones(), std::vector<unsigned>{800});
    Keys({"Esc"});
    ASSERT_TRUE(Done());
    EXPECT_EQ(result_, 0);
    EXPECT_FALSE(BoxShown());
  }
}

TEST_F(TextPrinterBoxTest, OtherKeysRetryAndTheRightButtonGivesUp) {
  StartBox(1, false);
  // An ordinary key closes the box and asks the printer again. It is still off, so a second box
  // opens.
  Keys({"X"});
  ASSERT_FALSE(Done());
  EXPECT_TRUE(BoxShown());
  EXPECT_EQ(Tones(), (std::vector<unsigned>{800, 800})) << "the box opened again with its tone";
  Click(40, 12, 2);
  ASSERT_TRUE(Done());
  EXPECT_EQ(result_, 0);
}

TEST_F(TextPrinterBoxTest, SwitchingThePrinterOnEndsTheWait) {
  StartBox(1, false);
  ASSERT_TRUE(BoxShown());
  // The fault is cleared from outside while the program waits in the box, so the box has to keep
  // asking the printer and not just wait for a key.
  printer().SetFault(0, pc::Printer::Fault::None);
  host().Wait(10);  // no input comes: the box sees the printer in its next rounds
  ASSERT_TRUE(Done());
  EXPECT_EQ(result_, 1);
  EXPECT_FALSE(BoxShown());
}

}  // namespace
}  // namespace uitest
