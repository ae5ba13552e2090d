#include "install/steps.h"

#include "install/copy_files.h"
#include "install/dos_calls.h"
#include "install/password.h"
#include "install/texts.h"
#include "pc/dos/dos.h"
#include "rtl/files.h"
#include "rtl/text.h"
#include "uilib/editors.h"
#include "uilib/lib_state.h"
#include "uilib/services.h"
#include "uilib/text_helpers.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install {

namespace {

InstallState g_install;

constexpr size_t kMaxTarget = 100;
constexpr size_t kMaxInput = 100;
constexpr size_t kDirField = 30;
// What "dr" proposes when its line names no drive.
constexpr char kDefaultDrive = 'C';

void NormalColours() {
  uilib::SetTextColour(g_install.InstallTextColour);
  uilib::SetTextBackground(g_install.InstallBackColour);
}

// The prompts' fields are drawn in the normal colours inverted, while editing and after.
void EditField(int width) {
  const int text = g_install.InstallTextColour, back = g_install.InstallBackColour;
  uilib::EditLine(uilib::Lib().InputText, 15, 2, width, text, back, text, back);
}

// Steps that work in the target directory do nothing before it is known, so that nothing is
// ever copied onto, run in or deleted from the source directory.
bool TargetKnown() {
  if (g_install.TargetCreated) return true;
  uilib::Beep(20);
  return false;
}

// The target directory as DOS takes it for a change of directory: without its last backslash.
std::string TargetForChDir() {
  const std::string& t = g_install.TargetDirectory;
  return t.substr(0, t.size() - 1);
}

void ChangeOrFail(const std::string& path) {
  if (ChangeDir(path) != 0) InstallErrorScreen(2);
}

// Back to the source directory. A source at a drive's root is kept as "A:", which alone would
// leave that drive in whatever directory a step entered; its root is meant.
void BackToSource() {
  const std::string& source = g_install.SourceDirectory;
  ChangeOrFail(source.size() == 2 && source[1] == ':' ? source + "\\" : source);
}

// An answer or argument made a directory path: spaces removed, one leading backslash removed,
// a trailing backslash added.
std::string DirectoryPart(const std::string& text) {
  std::string s = uilib::StripSpaces(text);
  if (!s.empty() && s[0] == '\\') s.erase(0, 1);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

// Each step returns false when it was cancelled, which skips the end-of-step rule.
bool StepPassword() {
  if (!TargetKnown()) return true;
  ChangeOrFail(TargetForChDir());
  FirstPasswordDialog();
  BackToSource();
  return true;
}

bool StepDrive(const std::string& argument) {
  uilib::Lib().Escaped = false;
  uilib::WriteAt(2, 2, Texts().drive_prompt);
  const std::string proposal(1, argument.empty() ? kDefaultDrive : argument[0]);
  for (;;) {
    std::string& input = uilib::Lib().InputText;
    input = proposal;
    EditField(1);
    if (uilib::Lib().Escaped) return false;
    if (!input.empty() && DriveAvailable(input[0])) break;
  }
  g_install.TargetDrive = rtl::Cut(uilib::Lib().InputText + ":\\", kMaxTarget);
  return true;
}

bool StepDirectory(const std::string& argument) {
  uilib::Lib().Escaped = false;
  uilib::WriteAt(2, 2, Texts().dir_prompt);
  // An empty answer (or a lone backslash) would make the drive's root the target: ask again.
  std::string dir = "\\";
  while (dir == "\\") {
    std::string& input = uilib::Lib().InputText;
    input = rtl::Cut(rtl::PadRight(argument, kDirField), kMaxInput);
    EditField(static_cast<int>(kDirField));
    if (uilib::Lib().Escaped) return false;
    dir = DirectoryPart(input);
  }
  g_install.TargetDir = rtl::Cut(dir, kMaxTarget);
  return true;
}

bool StepSubDirectory(int k, const std::string& argument) {
  if (!TargetKnown()) return true;
  uilib::WriteAt(2, 2, Texts().subdir_line + g_install.TargetDirectory.substr(0, 20) + argument);
  g_install.SubDirectories[k] = rtl::Cut(DirectoryPart(argument));
  if (!g_install.SubDirCreated[k]) {
    MakePath(g_install.TargetDirectory + g_install.SubDirectories[k]);
    BackToSource();
    g_install.SubDirCreated[k] = true;
  }
  return true;
}

// k = 0: "ci" into the target directory; 1..9 into that subdirectory slot.
bool StepCopy(int k, const std::string& argument) {
  uilib::Lib().Escaped = false;
  uilib::WriteAt(2, 2, Texts().copy_line);
  if (!TargetKnown()) return true;
  if (k > 0 && !g_install.SubDirCreated[k]) return true;
  const std::string into =
      g_install.TargetDirectory + (k > 0 ? g_install.SubDirectories[k] : std::string());
  CopyFiles(g_install.SourceDirectory, uilib::StripSpaces(argument), into);
  return true;
}

void Exec(const std::string& program, const std::string& params) {
  if (g_install.ExecHook) {
    g_install.ExecHook(program, params);
  } else {
    DosPart().Exec(program, params);
  }
}

// Puts the installer's own vectors back however the program run ends.
struct InstallerVectors {
  std::vector<pc::Vector> own = pc::M().SnapshotVectors();
  InstallerVectors() = default;
  InstallerVectors(const InstallerVectors&) = delete;
  InstallerVectors& operator=(const InstallerVectors&) = delete;
  ~InstallerVectors() { pc::M().RestoreVectors(own); }
};

bool StepExecute(const std::string& argument) {
  uilib::Lib().Escaped = false;
  if (!TargetKnown()) return true;
  // Closing these two windows restores the whole screen after the program ran.
  uilib::OpenWindow(1, 1, 80, 25, 0, "");
  uilib::OpenWindow(10, 10, 70, 15, 0, "");
  const size_t semi = argument.find(';');
  const std::string program = uilib::StripSpaces(argument.substr(0, semi));
  const std::string params =
      semi == std::string::npos ? std::string() : uilib::TrimRight(argument.substr(semi + 1));
  ChangeOrFail(TargetForChDir());
  uilib::WriteAt(1, 1, "[" + program + "]");
  uilib::WriteAt(1, 2, "[" + params + "]");
  // The program gets the vectors DOS had at the installer's start (its critical errors do not
  // reach the installer's handler); neither its start nor its exit code is looked at.
  {
    const InstallerVectors keep;
    if (!g_install.StartVectors.empty()) pc::M().RestoreVectors(g_install.StartVectors);
    Exec(program, params);
  }
  BackToSource();
  uilib::CloseWindow();
  uilib::CloseWindow();
  return true;
}

// Two DOS directory names for the same directory ("C:" and "C:\\", any case).
bool SameDirectory(std::string a, std::string b) {
  while (!a.empty() && a.back() == '\\') a.pop_back();
  while (!b.empty() && b.back() == '\\') b.pop_back();
  return uilib::UpCaseAscii(a) == uilib::UpCaseAscii(b);
}

bool StepDelete(const std::string& argument) {
  uilib::Lib().Escaped = false;
  if (!TargetKnown()) return true;
  const std::string name = uilib::StripSpaces(argument);
  // Only a plain file name inside the target directory is deleted.
  if (name.empty() || name.find_first_of("\\/:") != std::string::npos) {
    uilib::Beep(20);
    return true;
  }
  ChangeOrFail(TargetForChDir());
  // A target typed as the distribution directory itself (".", or its own path) must not lose
  // the distribution's files.
  if (SameDirectory(rtl::GetDir(0), g_install.SourceDirectory)) {
    BackToSource();
    uilib::Beep(20);
    return true;
  }
  if (DeleteFile(name) != 0) InstallErrorScreen(2);
  BackToSource();
  return true;
}

bool CarryOut(const std::string& tag, const std::string& argument) {
  if (tag.size() != 2) return true;
  const char slot = tag[1];
  const bool digit = slot >= '1' && slot <= '9';
  if (tag == "pw") return StepPassword();
  if (tag == "dr") return StepDrive(argument);
  if (tag == "di") return StepDirectory(argument);
  if (tag == "ci") return StepCopy(0, argument);
  if (tag == "ei") return StepExecute(argument);
  if (tag == "li") return StepDelete(argument);
  if (tag[0] == 'd' && digit) return StepSubDirectory(slot - '0', argument);
  if (tag[0] == 'c' && digit) return StepCopy(slot - '0', argument);
  return true;  // no step: only the end-of-step rule
}

// Creates the target directory once, as soon as both drive and directory are known.
void EndOfStep() {
  if (g_install.TargetDrive.empty() || g_install.TargetDir.empty() || g_install.TargetCreated)
    return;
  g_install.TargetDirectory = rtl::Cut(g_install.TargetDrive + g_install.TargetDir);
  MakePath(g_install.TargetDirectory);
  g_install.TargetCreated = true;
  BackToSource();
  uilib::Beep(20);
}

}  // namespace

InstallState& Install() {
  return g_install;
}
void ResetInstallState() {
  g_install = InstallState{};
}

void ChooseInstallColours() {
  if (uilib::MonoScreen()) {
    g_install.InstallTextColour = 7;
    g_install.InstallBackColour = 0;
    g_install.InstallHighlightColour = 15;
    g_install.InstallPatternColour = 7;
  } else {
    g_install.InstallTextColour = 1;
    g_install.InstallBackColour = 7;
    g_install.InstallHighlightColour = 15;
    g_install.InstallPatternColour = 3;
  }
}

void SnapshotStartVectors() {
  g_install.StartVectors = pc::M().SnapshotVectors();
}

void RunStep(const std::string& tag, const std::string& argument) {
  uilib::OpenBox(10, 10, 70, 14, 1, Texts().box_title);
  NormalColours();
  uilib::ClearWindow();
  uilib::CursorOn();
  if (CarryOut(tag, argument)) EndOfStep();
  uilib::CloseBox();
  uilib::CursorOff();
}

}  // namespace install
