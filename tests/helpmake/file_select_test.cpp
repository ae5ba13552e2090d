/*
 * Runs the whole program on a headless machine, sends keys to its file dialog and checks the
 * screen cells, the exit code and the files left on the host drives. A test prepares host files
 * and cfg_ first, because RunHelpmake builds the machine from them and returns once the dialog
 * waits for a key. Keys, Repeat and TypeText also run until the next wait or the end, so the
 * checks after them see a settled screen. List rows are read through Entry and Highlighted,
 * everything else by absolute screen position.
 */
#include "helpmake/file_select.h"

#include "helpmake_fixture.h"
#include "pc/video.h"
#include "rtl/cp437.h"

namespace helpmake::testing {
namespace {

using FileSelectTest = HelpmakeTest;

// Row 6 holds the mask and row 7 the rule, so list row 1 is screen row 8, as ListRow gives it. The
// divider is 16 columns in, at column 35, right after the 14 characters of an entry (21 to 34).
constexpr int kTextLeft = 19, kTextTop = 6;  // the dialog's text window starts here

TEST_F(FileSelectTest, TheDialogShowsDirectoriesFirstThenTheFilesAndItsPanel) {
  // B is created before A, so finding A in row 2 shows that the list is sorted.
  WriteFile(C() / "B.HL0", "b\r\n");
  WriteFile(C() / "A.HL0", "a\r\n");
  WriteFile(C() / "NOTE.TXT", "not listed\r\n");
  fs::create_directories(C() / "SUB");
  RunHelpmake();
  ASSERT_FALSE(H().Finished());
  // ScreenContains compares UTF-8, while Cells returns raw cp437 bytes; box characters read
  // through Cells therefore need the _cp437 literal.
  EXPECT_TRUE(H().ScreenContains("Datei wählen"));
  EXPECT_EQ(Cells(kTextLeft, kTextTop, 9), " C:\\*.hl0");
  EXPECT_EQ(Cells(kTextLeft, kTextTop + 1, 36), "────────────────┬───────────────────"_cp437);
  EXPECT_EQ(Entry(1), "SUB      <DIR>");
  EXPECT_EQ(Entry(2), "A.HL0         ");
  EXPECT_EQ(Entry(3), "B.HL0         ");
  // A blank row 4 proves that NOTE.TXT was left out, not just sorted to the end.
  EXPECT_EQ(Entry(4), std::string(14, ' '));
  for (int r = 1; r <= 15; ++r) EXPECT_EQ(Cells(35, ListRow(r), 1), "│"_cp437) << "row " << r;
  EXPECT_TRUE(Highlighted(1));
  EXPECT_FALSE(Highlighted(2));
  EXPECT_EQ(Attr(kEntryCol, ListRow(2)), kWindowAttr);
  // Positions are 1-based within the text window: "Laufwerk" at (20, 5) is screen column 19 + 20 -
  // 1 = 38, row 6 + 5 - 1 = 10. The texts are plain ASCII, so their size is also their width in
  // cells.
  struct Text {
    int col, row;
    std::string text;
  } panel[] = {{20, 5, "Laufwerk"},
               {20, 7, "Verzeichnis"},
               {20, 9, "Auswahl   : "},
               {20, 11, "Joker <*> und <?>"},
               {19, 13, "<Return> = helpmake"},
               {19, 14, "<Esc>    = ABBRUCH"}};
  for (const Text& t : panel) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(Cells(kTextLeft + t.col - 1, kTextTop + t.row - 1, static_cast<int>(t.text.size())),
              t.text);
  }
  // The start directory's memo.
  EXPECT_EQ(ReadFile(C() / "temp.dat"), "C:\\\r\n");
}

TEST_F(FileSelectTest, AFileChosenInTheListIsConverted) {
  WriteFile(C() / "B.HL0", "bee\r\n");
  WriteFile(C() / "A.HL0", "ay\r\n");
  fs::create_directories(C() / "SUB");
  RunHelpmake();
  Keys({"Down", "Down"});
  EXPECT_TRUE(Highlighted(3));
  EXPECT_FALSE(Highlighted(1));
  Keys({"Up"});
  EXPECT_TRUE(Highlighted(2));
  Keys({"Enter"});
  ASSERT_TRUE(H().Finished());
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(HelpCompiler().source, "C:\\A.HL0");
  EXPECT_EQ(ReadFile(C() / "A.hlp"), Record("ay"));
  EXPECT_FALSE(fs::exists(C() / "B.hlp"));
  // The exact list also shows that temp.dat, present while the dialog is open, is gone. Names
  // sorts by byte value, which puts "A.HL0" before "A.hlp".
  EXPECT_EQ(Names(C()), (std::vector<std::string>{"A.HL0", "A.hlp", "B.HL0", "SUB"}));
}

TEST_F(FileSelectTest, EnteringASubdirectoryListsItAndTheProgramEndsWhereItStarted) {
  WriteFile(C() / "SUB" / "C.HL0", "sea\r\n");
  WriteFile(C() / "SUB" / "DEEP" / "D.HL0", "d\r\n");
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "choosing C.HL0" : "leaving with Esc");
    RunHelpmake();
    Keys({"Enter"});  // SUB
    EXPECT_EQ(Cells(kTextLeft, kTextTop, 14), " C:\\SUB\\*.hl0 ");
    EXPECT_EQ(Entry(1), "DEEP     <DIR>");
    EXPECT_EQ(Entry(2), "C.HL0         ");
    // The highlight starts on DEEP in row 1, so one Down reaches C.HL0.
    Keys({choose ? "Down" : "Esc"});
    if (choose) Keys({"Enter"});
    ASSERT_TRUE(H().Finished());
    EXPECT_EQ(H().ExitCode(), choose ? 0 : 1);
    EXPECT_EQ(CurrentDir(), "C:\\");
    EXPECT_EQ(fs::exists(C() / "SUB" / "C.hlp"), choose);
    EXPECT_EQ(Names(C()), (std::vector<std::string>{"SUB"}));  // the memo is gone
    const pc::Video::Cursor cursor = H().machine().Part<pc::Video>()->cursor();
    EXPECT_EQ(cursor.start, 11);
    EXPECT_EQ(cursor.end, 13);
    // Without this, the help file of the first pass would still be there when the Esc pass expects
    // none. In the second pass there is nothing to remove, which is no error.
    fs::remove(C() / "SUB" / "C.hlp");
  }
}

TEST_F(FileSelectTest, TypedMasksListTheirFilesAndATypedNameIsChosen) {
  WriteFile(C() / "A.HL0", "a\r\n");
  WriteFile(C() / "NOTE.TXT", "note\r\n");
  WriteFile(C() / "READ.TXT", "read\r\n");
  RunHelpmake();
  // Right moves from the list to "Laufwerk" in the panel; two Downs pass "Verzeichnis" and reach
  // "Auswahl".
  Keys({"Right", "Down", "Down"});
  EXPECT_EQ(Attr(kTextLeft + 19, kTextTop + 8), kMarkerAttr);  // "Auswahl" highlighted
  EXPECT_EQ(Attr(kTextLeft + 19, kTextTop + 4), kWindowAttr);
  Keys({"Enter"});
  TypeText("*.txt");
  Keys({"Enter"});
  EXPECT_EQ(Cells(kTextLeft, kTextTop, 10), " C:\\*.txt ");
  EXPECT_EQ(Entry(1), "NOTE.TXT      ");
  EXPECT_EQ(Entry(2), "READ.TXT      ");
  EXPECT_EQ(Entry(3), std::string(14, ' '));
  // A name that does not exist is listed as a mask; one that exists is converted.
  Keys({"Right", "Down", "Down", "Enter"});
  TypeText("nothing.hl0");
  Keys({"Enter"});
  ASSERT_FALSE(H().Finished());
  EXPECT_EQ(Cells(kTextLeft, kTextTop, 16), " C:\\nothing.hl0 ");
  EXPECT_EQ(Entry(1), std::string(14, ' '));
  // An empty list starts in the side panel: "Laufwerk" is highlighted at once.
  EXPECT_EQ(Attr(kTextLeft + 19, kTextTop + 4), kMarkerAttr);
  // No Right this time, since the highlight is already in the panel.
  Keys({"Down", "Down", "Enter"});
  TypeText("note.txt");
  Keys({"Enter"});
  ASSERT_TRUE(H().Finished());
  EXPECT_EQ(H().ExitCode(), 0);
  // The name keeps the case it was typed in, and the help file takes it over, although the host
  // file is NOTE.TXT.
  EXPECT_EQ(HelpCompiler().source, "C:\\note.txt");
  EXPECT_EQ(ReadFile(C() / "note.hlp"), Record("note"));
}

TEST_F(FileSelectTest, TheListScrollsWithTheHighlight) {
  for (int i = 0; i < 20; ++i) {
    // The zero padding makes the alphabetical order equal to the numeric one. Each file contains
    // its own name, so the help file later tells which one was converted.
    const std::string n = (i < 10 ? "F0" : "F") + std::to_string(i) + ".HL0";
    WriteFile(C() / n, n + "\r\n");
  }
  auto name = [](int i) { return (i < 10 ? "F0" : "F") + std::to_string(i) + ".HL0       "; };
  // The rows shown: entries first .. first + 14, row `high` highlighted.
  auto expect_page = [&](int first, int high) {
    for (int r = 1; r <= 15; ++r) {
      SCOPED_TRACE(::testing::Message() << "row " << r);
      EXPECT_EQ(Entry(r), name(first + r - 1));
      EXPECT_EQ(Highlighted(r), r == high);
      EXPECT_EQ(Cells(35, ListRow(r), 1), "│"_cp437);
    }
  };
  RunHelpmake();
  Repeat("Down", 14);
  expect_page(0, 15);
  Keys({"Down"});
  {
    SCOPED_TRACE("Down on row 15");
    expect_page(1, 15);  // the 16th entry is highlighted on row 15
  }
  // Only five of these ten Downs have an effect: with 20 entries and 15 rows the last page starts
  // at 20 - 15 = 5.
  Repeat("Down", 10);
  {
    SCOPED_TRACE("never past the last entry");
    expect_page(5, 15);
  }
  Keys({"PgUp"});
  {
    SCOPED_TRACE("PgUp: to row 1");
    expect_page(5, 1);
  }
  Keys({"PgUp"});
  {
    SCOPED_TRACE("PgUp on row 1: up to 15 lines");
    expect_page(0, 1);
  }
  Keys({"PgDn"});
  {
    SCOPED_TRACE("PgDn: to row 15");
    expect_page(0, 15);
  }
  // PgDn on row 15 stops at first entry 5 with F19 highlighted; two Ups lead to row 13, which is
  // entry 5 + 13 - 1 = 17.
  Keys({"PgDn", "Up", "Up"});
  {
    SCOPED_TRACE("PgDn on row 15, then Up twice");
    expect_page(5, 13);
  }
  Keys({"Enter"});
  ASSERT_TRUE(H().Finished());
  EXPECT_EQ(ReadFile(C() / "F17.hlp"), Record("F17.HL0"));
}

TEST_F(FileSelectTest, TheDirectoryPopUpGoesUpTheTree) {
  WriteFile(C() / "TOP.HL0", "top\r\n");
  fs::create_directories(C() / "SUB" / "DEEP");
  // Must be set before RunHelpmake, which hands cfg_ to the new machine.
  cfg_.start_dir = (C() / "SUB" / "DEEP").string();
  RunHelpmake();
  EXPECT_EQ(Cells(kTextLeft, kTextTop, 20), " C:\\SUB\\DEEP\\*.hl0  ");
  Keys({"Down"});  // "Verzeichnis" (the empty list started in the panel)
  Keys({"Enter"});
  // A framed window at (30, 15): the components from the root, the first highlighted.
  EXPECT_EQ(Cells(30, 15, 1), "┌"_cp437);
  EXPECT_EQ(Cells(31, 16, 4), "C:\\ ");
  EXPECT_EQ(Cells(31, 17, 4), "SUB ");
  EXPECT_EQ(Cells(31, 18, 4), "DEEP");
  EXPECT_EQ(Cells(30, 19, 1), "└"_cp437);
  EXPECT_EQ(Attr(31, 16), kMarkerAttr);
  EXPECT_EQ(Attr(31, 17), kWindowAttr);
  Keys({"Down", "Enter"});  // SUB
  // The mask is now shorter: its 14th cell held the "*" of the DEEP path and must have become a
  // space.
  EXPECT_EQ(Cells(kTextLeft, kTextTop, 14), " C:\\SUB\\*.hl0 ");
  EXPECT_EQ(Entry(1), "DEEP     <DIR>");
  // SUB's list is not empty, so the highlight starts there and Right is needed again. The second
  // Enter takes the pop-up's first line, the root.
  Keys({"Right", "Down", "Enter", "Enter"});  // the root
  EXPECT_EQ(Entry(1), "SUB      <DIR>");
  EXPECT_EQ(Entry(2), "TOP.HL0       ");
  Keys({"Esc"});
  ASSERT_TRUE(H().Finished());
  EXPECT_EQ(H().ExitCode(), 1);
  EXPECT_EQ(CurrentDir(), "C:\\SUB\\DEEP");
}

TEST_F(FileSelectTest, TheDrivePopUpShowsTheSelectableDrivesAsTheirDirectories) {
  struct Case {
    const char* what;
    bool b_removable;
    std::vector<std::string> shown;
  } cases[] = {
      {"one floppy: no B", false, {"A:\\", "C:\\", "D:\\"}},
      {"two floppies", true, {"A:\\", "B:\\", "C:\\", "D:\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (char d : {'A', 'B', 'D'}) fs::create_directories(dir_ / std::string(1, d));
    WriteFile(dir_ / "D" / "ON_D.HL0", "on d\r\n");
    cfg_.drives['A'] = {(dir_ / "A").string(), true};
    cfg_.drives['B'] = {(dir_ / "B").string(), c.b_removable};
    cfg_.drives['D'].host_dir = (dir_ / "D").string();
    RunHelpmake();
    // Drive C: has nothing to list, so the highlight is in the panel from the start; Right must
    // leave it on "Laufwerk" for Enter to open the drives.
    Keys({"Right", "Enter"});
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(Cells(31, 14 + static_cast<int>(i), 3), c.shown[i]) << "row " << i + 1;
    }
    // The frame closes right below the last drive, so no further one is shown: row 17 for three
    // drives, row 18 for four.
    EXPECT_EQ(Cells(30, 14 + static_cast<int>(c.shown.size()), 1), "└"_cp437);
    Repeat("Down", static_cast<int>(c.shown.size()) - 1);  // D:
    Keys({"Enter"});
    EXPECT_EQ(Cells(kTextLeft, kTextTop, 10), " D:\\*.hl0 ");
    EXPECT_EQ(Entry(1), "ON_D.HL0      ");
    Keys({"Enter"});
    ASSERT_TRUE(H().Finished());
    EXPECT_EQ(ReadFile(dir_ / "D" / "ON_D.hlp"), Record("on d"));
    // CurrentDir includes the current drive, so this also covers the return from D: to C:.
    EXPECT_EQ(CurrentDir(), "C:\\");
  }
}

}  // namespace
}  // namespace helpmake::testing
