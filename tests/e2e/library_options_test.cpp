// Each program gives the UI library its own options at start, so the library behaves as the
// program that runs it asks, whatever program ran before it in the same process. A "mono" file
// in the start directory shows it: wavecap switches to monochrome colours, the installer and
// the help compiler stay in colour.
#include "pc/graphics.h"
#include "program_fixture.h"

namespace e2e {
namespace {

class LibraryOptions : public ProgramFixture {
 protected:
  // Starts the program on fresh drives with a "mono" file in its start directory and returns
  // once it waits for input where the colours show.
  void StartWithMonoFile(Program p) {
    FreshDrives();
    fs::path start = C();
    if (p == Program::Install) {
      start = C() / "DIST";
      Put(start / "install.dat", "ti Options\r\ndr D\r\ndi PROG\r\n");
      Put(start / "ih.hlp", HelpRecords({"Introduction"}));
    } else if (p == Program::Helpmake) {
      Put(C() / "WAVE.HL0", "a help source\r\n");
    }
    Put(start / "mono", "");
    cfg_.start_dir = start.string();
    Start(p);
    ASSERT_FALSE(H().Finished()) << H().ScreenText();
    if (p == Program::Wavecap) Keys({"End", "Up", "Enter"});  // the Speed Info window
  }
  // wavecap: the panel of the Speed Info window, just inside its white border.
  int SpeedInfoPanel() { return M().Part<pc::Graphics>()->GetPixel(202, 240); }
};

TEST_F(LibraryOptions, EveryProgramHasItsOwnLibraryBehaviourWhateverRanBefore) {
  constexpr int kColourFrame = 1 + 16 * 7;  // window text colour on the window background
  const Program order[] = {Program::Install, Program::Wavecap, Program::Helpmake,
                           Program::Wavecap, Program::Install, Program::Helpmake};
  int step = 0;
  for (Program p : order) {
    SCOPED_TRACE(testing::Message() << "step " << ++step << ": " << NameOf(p));
    StartWithMonoFile(p);
    switch (p) {
      case Program::Wavecap:
        EXPECT_EQ(SpeedInfoPanel(), 0) << "monochrome: the panel is black";
        break;
      case Program::Install:  // the corner of the introduction's help window
        EXPECT_EQ(H().AttrAt(3, 3), kColourFrame) << H().ScreenText();
        break;
      case Program::Helpmake:  // the corner of the file-selection dialog
        EXPECT_EQ(H().AttrAt(18, 5), kColourFrame) << H().ScreenText();
        break;
    }
    Stop();
  }
}

}  // namespace
}  // namespace e2e
