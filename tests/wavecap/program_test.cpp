/*
 * Checks which help file wavecap picks and where its default printer output goes, using real files
 * in temporary directories. Each test goes through a table, setting up files or environment for a
 * case before it builds the machine parts that depend on them. Program state, HOME and the current
 * directory are shared by the whole process, so the tests put them back or reset them before
 * removing their directory.
 */
#include "wavecap/program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "devices/devices.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/printer.h"
#include "rtl/files.h"

namespace {

namespace fs = std::filesystem;

// The help file is the current directory's, else the one beside the executable, else the one in
// the share folder of the installed tree (../share/wavecap from the executable), by its DOS name.
TEST(HelpFileToUse, CurrentDirectoryFirstThenBesideTheExecutableThenTheShareFolder) {
  // mkdtemp replaces the six X characters in place, so it needs a writable string, and tmpl holds
  // the real name afterwards.
  std::string tmpl = (fs::path(::testing::TempDir()) / "help_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path root = fs::canonical(tmpl);
  fs::create_directories(root / "work");
  fs::create_directories(root / "bin");
  const fs::path share = root / "share" / "wavecap";
  fs::create_directories(share);
  // An empty program_dir means the directory is not known, and then neither bin nor share is
  // found. want is the bare name for the current directory, which is also the answer when no file
  // exists.
  struct Case {
    const char* what;
    bool in_current, beside_program, in_share;
    std::string program_dir;
    std::string want;
  };
  const std::string bin = (root / "bin").string();
  const Case cases[] = {
      {"in the current directory", true, true, true, bin, "wavecap.hlp"},
      {"beside the program and in share", false, true, true, bin, "C:\\BIN\\WAVECAP.HLP"},
      {"only beside the program", false, true, false, bin, "C:\\BIN\\WAVECAP.HLP"},
      {"only in share", false, false, true, bin, "C:\\SHARE\\WAVECAP\\WAVECAP.HLP"},
      {"nowhere", false, false, false, bin, "wavecap.hlp"},
      {"program directory unknown", false, true, true, "", "wavecap.hlp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(root / "work" / "wavecap.hlp", ec);
    fs::remove(root / "bin" / "wavecap.hlp", ec);
    fs::remove(share / "wavecap.hlp", ec);
    if (c.in_current) std::ofstream(root / "work" / "wavecap.hlp") << "x";
    if (c.beside_program) std::ofstream(root / "bin" / "wavecap.hlp") << "x";
    if (c.in_share) std::ofstream(share / "wavecap.hlp") << "x";
    rtl::ResetFiles();
    // The program state outlives a case, so it is reset first and program_dir is set afterwards.
    wavecap::ResetWavecapProgram();
    wavecap::WavecapProgram().program_dir = c.program_dir;
    pc::Config cfg;
    cfg.printers = {"none", "none", "none"};
    // The temporary root becomes drive C, so bin/wavecap.hlp on the host is expected as
    // C:\BIN\WAVECAP.HLP.
    cfg.drives['C'].host_dir = root.string();
    cfg.start_dir = (root / "work").string();
    // m is not used by name, but it holds the machine until the end of the case, while
    // HelpFileToUse runs.
    auto m = pc::CreateMachine(cfg);
    EXPECT_EQ(wavecap::HelpFileToUse(), c.want);
  }
  wavecap::ResetWavecapProgram();
  fs::remove_all(root);
}

// wavecap's printers without a setting print into LPTn.prn under $HOME/.local/share/wavecap,
// made at the first character, or in the current directory when HOME is not set.
TEST(PrinterDirectory, DefaultPrinterFilesAreUnderHomeOrInTheCurrentDirectory) {
  std::string tmpl = (fs::path(::testing::TempDir()) / "prn_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  struct Case {
    std::optional<std::string> home;  // nullopt: HOME unset
    fs::path file;
  };
  const Case cases[] = {
      {dir.string(), dir / ".local/share/wavecap/LPT2.prn"},
      {"", dir / "LPT2.prn"},
      {std::nullopt, dir / "LPT2.prn"},
  };
  const char* old_home = getenv("HOME");
  // Copied into a string, because the pointer from getenv may no longer be valid once setenv or
  // unsetenv has changed HOME.
  const std::optional<std::string> saved =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  const fs::path old_cwd = fs::current_path();
  // The cases with HOME empty or unset expect the file in the current directory, so that has to be
  // the temporary one.
  fs::current_path(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(HOME unset)"));
    std::error_code ec;
    // The last two cases share one path; without this the file from the second would break the
    // check that nothing exists yet in the third.
    fs::remove(c.file, ec);
    if (c.home) {
      setenv("HOME", c.home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    pc::Config cfg;
    // HOME must already have this case's value, since PrinterDirectory is evaluated here.
    devices::ConnectDevices(cfg, wavecap::PrinterDirectory());
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    pc::Printer p(m, cfg);
    // Printers count from 0, so number 1 is LPT2 and matches the LPT2.prn in the table.
    EXPECT_EQ(p.Status(1), 0x90);
    EXPECT_FALSE(fs::exists(c.file)) << "nothing is created before the first character";
    EXPECT_EQ(p.PrintChar(1, 'q'), 0x90);
    // Closed before reading, so that the character has reached the file.
    p.Close();
    std::ifstream in(c.file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "q");
  }
  // Leaves the temporary directory before it is removed.
  fs::current_path(old_cwd);
  if (saved) {
    setenv("HOME", saved->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  fs::remove_all(dir);
}

}  // namespace
