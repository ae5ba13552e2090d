// The shared libraries a run of a built program loads: the decoder library (libsigrokdecode
// and the Python it embeds) only when something is decoded, SDL2 only for a window, and a clear
// message naming the Debian package when one cannot be loaded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "e2e/batch_fixture.h"
#include "support/loader_log.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramRun;

struct LoadedLibraries : e2e::WavecapRunTest {
  void SetUp() override {
    WavecapRunTest::SetUp();
    const ProgramRun cap = Wavecap("--batch capture --virtual-clock --samples 4000 --out cap");
    ASSERT_EQ(cap.code, 0) << cap.Said();
  }
  // The program PROGRAM of the build (wavecap when empty) with these arguments and the
  // environment settings `env` first, its stdout and stderr kept; `loaded` gets the file names
  // of every shared object the dynamic loader mapped (those opened with dlopen included).
  ProgramRun Run(const std::string& env, const std::string& args, std::set<std::string>* loaded,
                 const std::string& program = "") {
    const fs::path exe = program.empty() ? Program() : Program().parent_path() / program;
    const std::string debug = loaded ? "LD_DEBUG=files LD_DEBUG_OUTPUT='" + P("ld") + "' " : "";
    const std::string line = "cd '" + dir.string() + "' && timeout -s KILL 60 env -u DISPLAY " +
                             env + " " + debug + "'" + exe.string() + "' " + args + " >'" +
                             P("run.out") + "' 2>'" + P("run.err") + "' </dev/null";
    ProgramRun r;
    const int status = std::system(line.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Get(dir / "run.out");
    r.err = Get(dir / "run.err");
    if (loaded) {
      loaded->clear();
      for (const std::string& name : wc_test::LoadedObjects(dir))
        loaded->insert(fs::path(name).filename().string());
    }
    return r;
  }
  static bool Loads(const std::set<std::string>& loaded, const std::string& prefix) {
    for (const std::string& name : loaded)
      if (name.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// The back ends' libraries, by the start of their file names.
const char* const kDecodeLibraries[] = {"libsigrokdecode", "libpython3"};
const char* const kWindowLibraries[] = {"libSDL2"};

// Commands that decode nothing and show no window load none of those back ends' libraries,
// and still do their work.
TEST_F(LoadedLibraries, ACommandThatDecodesNothingLoadsNoDecoderLibrary) {
  const struct {
    const char* program;
    std::string args;
  } cases[] = {
      {"wavecap", "--version"},
      {"wavecap", "--batch export cap --csv out.csv"},
      {"wavecap", "--batch capture --virtual-clock --samples 1000 --out cap2"},
      {"helpmake", "--version"},
      {"install", "--version"},
      {"helpc", "--version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    std::set<std::string> loaded;
    const ProgramRun r = Run("", c.args, &loaded, c.program);
    ASSERT_EQ(r.code, 0) << r.Said();
    ASSERT_TRUE(Loads(loaded, "libc.so")) << "the loader's list was not read";
    for (const char* lib : kDecodeLibraries) EXPECT_FALSE(Loads(loaded, lib)) << lib;
    for (const char* lib : kWindowLibraries) EXPECT_FALSE(Loads(loaded, lib)) << lib;
  }
  // --window without a display is refused as before, without opening the window host.
  std::set<std::string> loaded;
  const ProgramRun no_display = Run("-u WAYLAND_DISPLAY", "--window", &loaded, "helpmake");
  EXPECT_EQ(no_display.code, 2) << no_display.Said();
  EXPECT_EQ(no_display.err, "helpmake: --window: no display (DISPLAY is not set)\n");
  for (const char* lib : kWindowLibraries) EXPECT_FALSE(Loads(loaded, lib)) << lib;
  EXPECT_NE(Get(dir / "out.csv").find("CH1"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "cap2"));
}

// Decoding opens the decoder module on first use, from the program's own directory, and gives
// the same annotations as a run that finds it through WAVECAP_MODULE_DIR.
TEST_F(LoadedLibraries, DecodingLoadsTheDecoderLibrary) {
  const std::string decode = "--batch decode cap --decoder uart:rx=CH1:baudrate=9600";
  std::set<std::string> loaded;
  const ProgramRun r = Run("", decode, &loaded);
  ASSERT_EQ(r.code, 0) << r.Said();
  EXPECT_NE(r.out.find("uart."), std::string::npos) << r.out;
  for (const char* lib : kDecodeLibraries) EXPECT_TRUE(Loads(loaded, lib)) << lib;
  EXPECT_TRUE(Loads(loaded, "wavecap-decode.so"));

  const ProgramRun listed = Run("", "--batch decode --list-decoders", nullptr);
  ASSERT_EQ(listed.code, 0) << listed.Said();
  EXPECT_NE(listed.out.find("uart"), std::string::npos);

  const ProgramRun through_env =
      Run("WAVECAP_MODULE_DIR='" + Program().parent_path().string() + "'", decode, nullptr);
  EXPECT_EQ(through_env.code, 0) << through_env.Said();
  EXPECT_EQ(through_env.out, r.out);
}

// A decoder module that cannot be loaded (a library it needs is missing, the module is not
// where it belongs) ends the command as a run-time failure with one line that names the
// package, and writes nothing.
TEST_F(LoadedLibraries, AMissingDecoderLibraryIsNamed) {
  fs::create_directories(dir / "broken");
  std::ofstream(dir / "broken" / "wavecap-decode.so") << "not a shared object\n";
  fs::create_directories(dir / "empty");
  const struct {
    const char* what;
    std::string module_dir;
    const char* reason;  // part of the loader's reason
  } cases[] = {
      {"a module that is no shared object", P("broken"), "wavecap-decode.so"},
      {"no module at all", P("empty"), "wavecap-decode.so is in none of"},
  };
  const std::string says =
      "protocol decoding needs libsigrokdecode4 (apt install libsigrokdecode4): ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& args :
         {std::string("--batch decode cap --decoder uart:rx=CH1:baudrate=9600"),
          std::string("--batch decode --list-decoders")}) {
      SCOPED_TRACE(args);
      const ProgramRun r = Run("WAVECAP_MODULE_DIR='" + c.module_dir + "'", args, nullptr);
      EXPECT_EQ(r.code, 1) << r.Said();
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

// --window opens the window module in every program, which takes the program's own code from
// it: on a display that is not there (SDL's X11 driver, a display number no server has) each
// program gets as far as SDL's own refusal, with SDL2 loaded.
TEST_F(LoadedLibraries, EveryProgramOpensTheWindowModule) {
  fs::copy(Program().parent_path().parent_path().parent_path() / "examples" / "install",
           dir / "dist", fs::copy_options::recursive);
  const std::string no_server = "-u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY=:424242";
  for (const char* program : {"wavecap", "helpmake", "install", "install-en"}) {
    SCOPED_TRACE(program);
    std::set<std::string> loaded;
    const std::string args = std::string("--window") + (program[0] == 'i' ? " --drive C=dist" : "");
    const ProgramRun r = Run(no_server, args, &loaded, program);
    EXPECT_EQ(r.code, 1) << r.Said();
    EXPECT_NE(r.err.find("The window host cannot open a window: x11 not available"),
              std::string::npos)
        << r.err;
    for (const char* lib : kWindowLibraries) EXPECT_TRUE(Loads(loaded, lib)) << lib;
    EXPECT_TRUE(Loads(loaded, "wavecap-window.so"));
  }
}

// A window module that cannot be loaded ends --window as a bad command line does, with one line
// that names the package; nothing runs.
TEST_F(LoadedLibraries, AMissingWindowLibraryIsNamed) {
  fs::create_directories(dir / "empty");
  const ProgramRun r = Run("WAVECAP_MODULE_DIR='" + P("empty") + "' DISPLAY=:424242", "--window",
                           nullptr, "helpmake");
  EXPECT_EQ(r.code, 2) << r.Said();
  EXPECT_EQ(r.err.rfind("helpmake: --window: the window needs libsdl2-2.0-0 (apt install "
                        "libsdl2-2.0-0): wavecap-window.so is in none of ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
