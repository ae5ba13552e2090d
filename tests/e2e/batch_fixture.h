// The built wavecap run with arguments (batch mode, --list-probes) in a temporary directory of
// its own, without a display: its exit code, what it printed, and the capture files it wrote.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "formats/capture_content.h"
#include "support/built_program.h"

namespace e2e {

struct ProgramRun {
  int code = -1;
  std::string out, err;
  std::string Said() const { return "stdout:\n" + out + "stderr:\n" + err; }
  // The value of a "key: value" line of the output; empty when there is none.
  std::string Value(const std::string& key) const {
    const size_t at = out.find(key + ": ");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return out.substr(from, out.find('\n', from) - from);
  }
};

class WavecapRunTest : public support::BuiltProgramTest {
 protected:
  WavecapRunTest() : BuiltProgramTest("wavecap") {}

  std::string P(const std::string& name) const { return (dir / name).string(); }

  // wavecap with these arguments, in the temporary directory, without a display.
  ProgramRun Wavecap(const std::string& args) {
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY '" + Program().string() +
                             "' " + args + " >'" + P("run.out") + "' 2>'" + P("run.err") +
                             "' </dev/null";
    ProgramRun r;
    const int status = std::system(line.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Get(dir / "run.out");
    r.err = Get(dir / "run.err");
    return r;
  }
  static formats::CaptureContent Capture(const std::filesystem::path& p) {
    formats::CaptureContent c;
    std::string error;
    EXPECT_TRUE(formats::ReadCaptureHostFile(p.string(), c, error)) << error;
    return c;
  }
};

}  // namespace e2e
