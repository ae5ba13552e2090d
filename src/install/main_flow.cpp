#include "install/main_flow.h"

#include "install/critical_error.h"
#include "install/password.h"
#include "install/settings.h"
#include "install/step_line.h"
#include "install/steps.h"
#include "install/texts.h"
#include "pc/key_codes.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install {

namespace {

MainFlowState g_flow;

constexpr size_t kLineMax = 255;
using pc::keys::kEnter, pc::keys::kEsc, pc::keys::kF10;

void NormalColours() {
  uilib::SetTextColour(Install().InstallTextColour);
  uilib::SetTextBackground(Install().InstallBackColour);
}

void HighlightColours() {
  uilib::SetTextColour(Install().InstallHighlightColour);
  uilib::SetTextBackground(Install().InstallBackColour);
}

// Clears the whole screen in light grey on black (the colours the program leaves behind).
void PlainScreen() {
  // ClearWindow clears only the current window, so the window is set to the full screen first.
  uilib::TextWindow(1, 1, 80, 25);
  uilib::SetTextColour(7);
  uilib::SetTextBackground(0);
  uilib::ClearWindow();
}

// Ends the program with a message at the top left of the cleared screen.
[[noreturn]] void EndWithMessage(const std::string& text, int code) {
  // Stored before Halt, which does not return, so that ClosingMessage can still hand the text out.
  g_flow.ClosingMessage = text;
  uilib::ClearWindow();
  uilib::WriteLine(text);
  rtl::Halt(code);
}

// The source directory as DOS reports the current one, without the backslash of a root.
std::string StartDirectory() {
  std::string dir = rtl::GetDir(0);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

void OpenScript() {
  g_flow.ScriptFile = std::make_unique<rtl::TextFile>();
  rtl::TextFile& f = *g_flow.ScriptFile;
  bool opened = false;
  {
    // With the checks off, a missing script is reported through IOResult instead of ending the
    // program; the scope closes before the message is shown.
    const rtl::IoChecksOff checks_off;
    rtl::Assign(f, kScriptFileName);
    rtl::Reset(f);
    opened = rtl::IOResult() == 0;
  }
  if (!opened) EndWithMessage(Texts().script_missing, 1);
}

void CloseScript() {
  // Called by KeyLoop and again as an exit procedure, so it has to cope with a script that was
  // never opened or has no handle any more.
  if (g_flow.ScriptFile && g_flow.ScriptFile->handle >= 0) rtl::Close(*g_flow.ScriptFile);
}

void IntroductoryHelp() {
  // Cleared first, so that a value left from earlier is not taken for an escape from this help.
  uilib::Lib().Escaped = false;
  if (!uilib::FileExists(kHelpFileName)) {
    PlainScreen();
    EndWithMessage(Texts().help_missing, 2);
  }
  uilib::ShowHelpInstall(kHelpFileName, Install().InstallTextColour, Install().InstallBackColour);
  if (uilib::Lib().Escaped) {
    uilib::Beep(50);
    PlainScreen();
    rtl::Halt(255);
  }
}

void KeyLoop() {
  g_flow.Quit = false;
  while (!g_flow.Quit) {
    const uint8_t key = static_cast<uint8_t>(uilib::ReadKey());
    if (key == kEnter) {
      // After a completed run the script is at its end, so further presses of Enter do nothing and
      // only Esc or F10 leaves the loop.
      if (!Install().InstallDone) RunScript();
    } else if (key == kEsc) {
      g_flow.Quit = true;
    } else if (key == 0) {
      // An extended key arrives as 0 followed by its scan code. The second read takes that code
      // whichever key it was; left unread, a code of 13 or 27 would pass for Enter or Esc.
      if (static_cast<uint8_t>(uilib::ReadKey()) == kF10) g_flow.Quit = true;
    }
  }
  CloseScript();
  uilib::CursorOn();
  PlainScreen();
}

}  // namespace

MainFlowState& MainFlow() {
  return g_flow;
}

void ResetMainFlow() {
  if (g_flow.ScriptFile) g_flow.ScriptFile->handle = -1;
  g_flow = MainFlowState{};
}

void InstallMain() {
  uilib::SetLibraryOptions(kLibraryOptions);
  // The vectors as DOS left them, for the programs that "ei" starts.
  SnapshotStartVectors();
  uilib::InitWindows();
  uilib::MouseInit();
  InstallCriticalErrorHandler();
  // Halt can end the program from inside the help or a step, where the close at the end of KeyLoop
  // is not reached.
  rtl::AddExitProc(CloseScript);
  LoadPasswordFile();
  RunMainFlow();
}

void RunMainFlow() {
  if (kEnglish) Password().PasswordLanguage = 1;
  ChooseInstallColours();
  InstallState& s = Install();
  s.SourceDirectory = StartDirectory();
  s.InstallDone = false;
  s.TargetCreated = false;
  s.SubDirCreated.fill(false);
  s.TargetDrive.clear();
  s.TargetDir.clear();
  uilib::CursorOff();
  OpenScript();
  std::string line;
  // This read moves the file on, so RunScript later starts at the second line.
  rtl::ReadLn(*g_flow.ScriptFile, line, kLineMax);
  s.ProductTitle = ParseStepLine(line).StepArgument;
  DrawMenuScreen();
  IntroductoryHelp();
  KeyLoop();
}

void DrawMenuScreen() {
  const InstallTexts& t = Texts();
  uilib::TextWindow(1, 1, 80, 25);
  NormalColours();
  uilib::ClearWindow();
  uilib::WriteAt(61, 1, t.version);
  HighlightColours();
  const std::string& mark = Settings().MakerMark;
  for (size_t i = 0; i < mark.size(); ++i) {
    uilib::WriteAt(t.maker_mark_column + static_cast<int>(i), 1, mark.substr(i, 1));
  }
  NormalColours();
  uilib::WriteAt(52, 1, t.program_name);
  uilib::SetTextColour(Install().InstallPatternColour);
  uilib::SetTextBackground(0);
  const std::string pattern(80, static_cast<char>(176));
  // Rows 1 and 25 are left out because they hold the title and the key line.
  for (int row = 2; row <= 24; ++row) uilib::WriteAt(1, row, pattern);
  HighlightColours();
  uilib::WriteAt(1, 25, t.key_line);
  // Written last: a long title covers "Install", the version and the mark.
  uilib::WriteAt(1, 1, Install().ProductTitle + std::string(10, ' '));
  NormalColours();
}

void RunScript() {
  rtl::TextFile& f = *g_flow.ScriptFile;
  std::string line;
  while (!rtl::Eof(f)) {
    rtl::ReadLn(f, line, kLineMax);
    const StepLine step = ParseStepLine(line);
    RunStep(step.StepTag, step.StepArgument);
  }
  // Set only after the last line; a step that halts the program never gets here.
  Install().InstallDone = true;
  // Makes column 15, row 12 count from the screen's corner, whatever window the last step left.
  uilib::TextWindow(1, 1, 80, 25);
  HighlightColours();
  uilib::WriteAt(15, 12, Texts().install_done);
  uilib::Beep(100);
}

std::string ClosingMessage() {
  // A message from the flow itself wins; the password file's error is returned only when there is
  // none.
  return g_flow.ClosingMessage.empty() ? Password().FileError : g_flow.ClosingMessage;
}

}  // namespace install
