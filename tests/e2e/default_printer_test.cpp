// Where the built program prints without a --printer setting: a Print from a key script lands
// in $HOME/.local/share/wavecap/LPT1.prn, made at the first byte, and nowhere else; the stream
// in it is a whole hardcopy page that the picture printer reads back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devices/png_printer.h"
#include "display/hardcopy.h"

namespace {

namespace fs = std::filesystem;

std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DefaultPrinter, APrintWithoutSettingGoesToTheFileUnderHome) {
  const fs::path program = fs::path(WC_BINARY_DIR) / "src" / "apps" / "wavecap";
  ASSERT_TRUE(fs::exists(program)) << program << " is not built";
  std::string tmpl = (fs::path(::testing::TempDir()) / "wcprint_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path home = fs::canonical(tmpl), work = home / "work";
  fs::create_directories(work);
  // Print is chosen with the mouse and fired with Enter; Esc and Enter then Quit.
  std::ofstream(work / "keys.txt") << "click 600 240\nkey Enter\nwait 1000\nkey Esc\nkey Enter\n";
  const std::string line = "cd '" + work.string() + "' && env -u DISPLAY HOME='" + home.string() +
                           "' '" + program.string() + "' --script keys.txt >/dev/null 2>err.txt";
  const int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << line;
  EXPECT_EQ(WEXITSTATUS(status), 0) << Get(work / "err.txt");
  const fs::path file = home / ".local/share/wavecap/LPT1.prn";
  const std::string printed = Get(file);
  EXPECT_NE(printed.find(display::kHardcopyTitle), std::string::npos) << file;
  EXPECT_FALSE(fs::exists(work / "LPT1.prn")) << "nothing in the current directory";
  devices::PngPrinter decoder((home / "page.png").string());
  for (char ch : printed) ASSERT_TRUE(decoder.Put(static_cast<uint8_t>(ch)));
  EXPECT_TRUE(decoder.EndPage());
  EXPECT_EQ(decoder.pages_written(), 1) << "one whole page";
  fs::remove_all(home);
}

}  // namespace
