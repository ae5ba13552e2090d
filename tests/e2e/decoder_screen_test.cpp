// The decoder setup of the D key through the built program (wavecap --script): the decoder is
// picked from the list, its channels and options are typed into the input boxes, and the
// band below the traces then shows the bytes the generator put on the lines, read back off the
// pictures the script takes, in step with zoom and scroll.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/traffic.h"
#include "devices/png_file.h"
#include "display/decoder_view.h"
#include "pc/palette.h"
#include "support/bitmap_text.h"
#include "support/built_program.h"

namespace {

namespace fs = std::filesystem;
using wc_test::Frame;
using wc_test::ShownWord;

struct DecoderScreen : support::BuiltProgramTest {
  DecoderScreen() : BuiltProgramTest("wavecap") {}

  int RunScript(const std::string& script, std::string& err, const std::string& options = "") {
    std::ofstream(dir / "keys.txt", std::ios::binary) << script;
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY '" + Program().string() +
                             "' " + options + " --script keys.txt >/dev/null 2>err.txt </dev/null";
    const int status = std::system(line.c_str());
    std::ifstream in(dir / "err.txt", std::ios::binary);
    err.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Frame Picture(const std::string& name) {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    EXPECT_TRUE(devices::ReadPng((dir / name).string(), w, h, rgb)) << name;
    Frame f(pc::Graphics::kWidth * pc::Graphics::kHeight, 0xFF);
    if (w != pc::Graphics::kWidth || h != pc::Graphics::kHeight) return f;
    for (size_t i = 0; i < rgb.size(); ++i)
      for (uint8_t c = 0; c < 16; ++c)
        if (pc::PaletteColour(c).packed() == rgb[i]) f[i] = c;
    return f;
  }
};

// The words of annotation row k of the band.
std::vector<ShownWord> RowWords(const Frame& f, int k) {
  const int top = display::kAnnotationTop + k * display::kAnnotationRowPitch +
                  display::kAnnotationBoxOffset + display::kAnnotationTextOffset;
  return wc_test::WordsAt(f, top, display::kAnnotationTextColour, 11, 471);
}

// The two-digit hex words of a row as bytes (the start and stop marks and "AW:" are no bytes).
std::vector<int> Bytes(const std::vector<ShownWord>& words) {
  std::vector<int> out;
  for (const ShownWord& w : words)
    if (w.text.size() == 2 && std::isxdigit(static_cast<unsigned char>(w.text[0])) &&
        std::isxdigit(static_cast<unsigned char>(w.text[1])))
      out.push_back(std::stoi(w.text, nullptr, 16));
  return out;
}

// The centre column of the word that shows `byte`, -1 when none does.
int CentreOf(const std::vector<ShownWord>& words, int byte) {
  for (const ShownWord& w : words)
    if (w.text.size() == 2 && Bytes({w}) == std::vector<int>{byte}) return w.x + 8;
  return -1;
}

// Whether decoder `top` reads what `below` gives.
bool ReadsOutputOf(const decode::DecoderInfo& top, const decode::DecoderInfo& below) {
  for (const std::string& in : top.inputs)
    if (std::find(below.outputs.begin(), below.outputs.end(), in) != below.outputs.end())
      return true;
  return false;
}

// The keys that fill the boxes of a decoder: `values` typed into theirs, Enter in the others.
std::string BoxKeys(const decode::DecoderInfo& d,
                    const std::map<std::string, std::string>& values) {
  std::vector<std::string> boxes;
  for (const decode::DecoderChannel& c : d.channels) boxes.push_back(c.id);
  for (const decode::DecoderOption& o : d.options) boxes.push_back(o.id);
  std::string keys;
  for (const std::string& b : boxes) {
    const auto v = values.find(b);
    if (v != values.end()) {
      for (int i = 0; i < 20; ++i) keys += "key Del\n";
      keys += "type " + v->second + "\n";
    }
    keys += "key Enter\n";
  }
  return keys;
}

// The keys that choose decoder `id` in the setup and type `values` into its boxes, then
// `on_top` (with its boxes as they are) in the chooser of decoders to stack on it, and then
// "(none)" when a chooser follows.
std::string SetupKeys(const std::string& id, const std::map<std::string, std::string>& values,
                      const std::string& on_top = "") {
  std::string error;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  EXPECT_EQ(error, "");
  std::string keys = "key D\n";
  for (int i = 0; i < 5; ++i) keys += "key PgUp\n";  // the chooser opens on the decoder chosen
  int index = 1;                                     // after "(none)"
  const decode::DecoderInfo* chosen = nullptr;
  for (const decode::DecoderInfo& d : all) {
    if (!decode::FitsOurChannels(d)) continue;
    if (d.id == id) {
      chosen = &d;
      break;
    }
    ++index;
  }
  EXPECT_NE(chosen, nullptr) << id;
  if (chosen == nullptr) return "";
  for (int i = 0; i < index; ++i) keys += "key Down\n";
  keys += "key Enter\n" + BoxKeys(*chosen, values);
  for (std::string next = on_top;; next.clear()) {
    std::vector<const decode::DecoderInfo*> above;
    for (const decode::DecoderInfo& d : all)
      if (ReadsOutputOf(d, *chosen)) above.push_back(&d);
    if (above.empty()) break;
    const auto at = std::find_if(above.begin(), above.end(),
                                 [&](const decode::DecoderInfo* d) { return d->id == next; });
    if (next.empty() || at == above.end()) {
      EXPECT_TRUE(next.empty()) << next << " does not read what " << chosen->id << " gives";
      keys += "key Enter\n";  // (none)
      break;
    }
    for (long i = 0; i <= at - above.begin(); ++i) keys += "key Down\n";
    chosen = *at;
    keys += "key Enter\n" + BoxKeys(*chosen, {});
  }
  return keys;
}

constexpr const char* kQuit = "key Esc\nkey Enter\n";

TEST_F(DecoderScreen, TheBandShowsTheGeneratorsBytes) {
  const struct {
    const char* name;
    const char* period;
    std::vector<uint8_t> samples;
    const char* decoder;
    std::map<std::string, std::string> values;
    std::vector<std::vector<int>> rows;  // the bytes of each row of the band
  } cases[] = {
      {"uart_hello_9600_8n1",
       "    30.000",
       decodetest::Uart("Hello", 9600, 30.0),
       "uart",
       {{"baudrate", "9600"}},
       {{'H', 'e', 'l', 'l', 'o'}}},
      {"i2c_write_two_bytes_to_0x50",
       "     1.000",
       decodetest::I2cWrite(0x50, {0x12, 0x34}, 3),
       "i2c",
       {},
       {{0x50, 0x12, 0x34}}},
      {"spi_transfer",
       "     1.000",
       decodetest::SpiTransfer({0xA5, 0x3C}, {0x5A, 0xC3}),
       "spi",
       {{"mosi", "CH2"}, {"cs", "CH3"}, {"miso", "CH4"}},
       {{0x5A, 0xC3}, {0xA5, 0x3C}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "log_data", std::ios::binary)
        << decodetest::CaptureText(c.period, c.samples);
    std::string err;
    ASSERT_EQ(
        RunScript("key Ctrl+Home\n" + SetupKeys(c.decoder, c.values) + "snap d.png\n" + kQuit, err),
        0)
        << err;
    const Frame f = Picture("d.png");
    for (size_t k = 0; k < c.rows.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(k));
      EXPECT_EQ(Bytes(RowWords(f, static_cast<int>(k))), c.rows[k]);
    }
    EXPECT_TRUE(RowWords(f, static_cast<int>(c.rows.size())).empty());
  }
}

// Zoom + doubles the distance of every byte from the start of the capture; Right moves every
// byte by the same whole number of samples; Zoom - and Ctrl+Home bring the first view back.
TEST_F(DecoderScreen, TheBandFollowsZoomAndScroll) {
  std::ofstream(dir / "log_data", std::ios::binary)
      << decodetest::CaptureText("    30.000", decodetest::Uart("Hello", 9600, 30.0));
  std::string err;
  ASSERT_EQ(RunScript("key Ctrl+Home\n" + SetupKeys("uart", {{"baudrate", "9600"}}) +
                          "snap zoom2.png\nkey +\nkey Ctrl+Home\nsnap zoom4.png\nkey R\n"
                          "snap right.png\nkey -\nkey Ctrl+Home\nsnap back.png\n" +
                          kQuit,
                      err),
            0)
      << err;
  const std::vector<ShownWord> z2 = RowWords(Picture("zoom2.png"), 0);
  const std::vector<ShownWord> z4 = RowWords(Picture("zoom4.png"), 0);
  const std::vector<ShownWord> right = RowWords(Picture("right.png"), 0);
  ASSERT_EQ(Bytes(z2), (std::vector<int>{'H', 'e', 'l', 'l', 'o'}));
  // Both views start at sample 0, at the left edge of the traces (x 20).
  for (int byte : {'H', 'e'}) {
    SCOPED_TRACE(byte);
    const int at2 = CentreOf(z2, byte), at4 = CentreOf(z4, byte);
    ASSERT_TRUE(at2 > 0 && at4 > 0);
    EXPECT_NEAR(at4 - 20, 2 * (at2 - 20), 2);
  }
  const int shift = CentreOf(z4, 'e') - CentreOf(right, 'e');
  EXPECT_GT(shift, 0);
  EXPECT_EQ(shift % 4, 0) << "the band moves by whole samples at 4 pixels each";
  EXPECT_EQ(Bytes(RowWords(Picture("back.png"), 0)), Bytes(z2));
}

// "(none)" puts the screen back exactly as it was; a setting the decoder refuses, or one the
// capture cannot be decoded with, reopens its box with the reason, and Esc there changes
// nothing.
TEST_F(DecoderScreen, NoDecoderAndRefusedSettingsLeaveTheScreenAsItWas) {
  std::ofstream(dir / "log_data", std::ios::binary)
      << decodetest::CaptureText("    30.000", decodetest::Uart("Hello", 9600, 30.0));
  std::string err;
  ASSERT_EQ(
      RunScript("key Ctrl+Home\nsnap plain.png\n" + SetupKeys("uart", {{"baudrate", "9600"}}) +
                    "key D\nkey PgUp\nkey PgUp\nkey PgUp\nkey PgUp\nkey Enter\nsnap none.png\n" +
                    SetupKeys("uart", {{"baudrate", "fast"}}) + "snap refused.png\n" +
                    "key Esc\nsnap after.png\n" + SetupKeys("uart", {{"baudrate", "100000"}}) +
                    "snap coarse.png\n" + "key Esc\nsnap after2.png\n" + kQuit,
                err),
      0)
      << err;
  const Frame plain = Picture("plain.png");
  EXPECT_EQ(Picture("none.png"), plain);
  EXPECT_EQ(Picture("after.png"), plain);
  EXPECT_EQ(Picture("after2.png"), plain);
  namespace box = display::setup_box;
  auto told = [](const Frame& f) {
    std::string all;
    for (size_t k = 0; k < box::kRefusalLines; ++k)
      for (const ShownWord& w :
           wc_test::WordsAt(f, box::kRefusalY + static_cast<int>(k) * box::kLinePitch,
                            box::kRefusalColour, box::kTextX, box::kX2 - 8))
        all += w.text + " ";
    return all;
  };
  auto field = [](const Frame& f) {
    const std::vector<ShownWord> w =
        wc_test::WordsAt(f, box::kFieldY, box::kFieldTextColour, box::kTextX, box::kX2 - 8);
    return w.size() == 1 ? w[0].text : "";
  };
  EXPECT_NE(told(Picture("refused.png")).find("whole number"), std::string::npos)
      << told(Picture("refused.png"));
  EXPECT_EQ(field(Picture("refused.png")), "fast");
  EXPECT_NE(told(Picture("coarse.png")).find("(baudrate) lasts 10 us"), std::string::npos)
      << told(Picture("coarse.png"));
  EXPECT_EQ(field(Picture("coarse.png")), "100000");
}

// A rate the capture cannot be decoded with, mended in its reopened box, gives the band.
TEST_F(DecoderScreen, ARateMendedInItsBoxGivesTheBand) {
  std::ofstream(dir / "log_data", std::ios::binary)
      << decodetest::CaptureText("    30.000", decodetest::Uart("Hello", 9600, 30.0));
  std::string mend;
  for (int i = 0; i < 20; ++i) mend += "key Del\n";
  std::string err;
  ASSERT_EQ(RunScript("key Ctrl+Home\n" + SetupKeys("uart", {{"baudrate", "100000"}}) + mend +
                          "type 9600\nkey Enter\nsnap d.png\n" + kQuit,
                      err),
            0)
      << err;
  EXPECT_EQ(Bytes(RowWords(Picture("d.png"), 0)), (std::vector<int>{'H', 'e', 'l', 'l', 'o'}));
}

// The Print command prints the band with the screen: the bytes read back off the page of
// the laser hardcopy (the screen a quarter turn clockwise, a dot for every pixel that is not
// the background) are the generator's.
TEST_F(DecoderScreen, TheHardcopyPrintsTheBand) {
  std::ofstream(dir / "log_data", std::ios::binary)
      << decodetest::CaptureText("    30.000", decodetest::Uart("Hello", 9600, 30.0));
  std::string err;
  // The highlight goes from Trigger to Print: Right to Timebase, then three down.
  ASSERT_EQ(RunScript("key Ctrl+Home\n" + SetupKeys("uart", {{"baudrate", "9600"}}) +
                          "key Right\nkey Down\nkey Down\nkey Down\nkey Enter\n" + kQuit,
                      err, "--printer 1=png:page.png"),
            0)
      << err;
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::ReadPng((dir / "page.png").string(), w, h, rgb));
  ASSERT_EQ(w, 638);
  ASSERT_EQ(h, 825);
  // Screen pixel (x, y) is at (48 + 479 - y, 87 + x) of the page: 1 where a dot is printed.
  Frame dots(pc::Graphics::kWidth * pc::Graphics::kHeight, 0);
  for (int y = 0; y < pc::Graphics::kHeight; ++y)
    for (int x = 0; x < pc::Graphics::kWidth; ++x)
      dots[y * pc::Graphics::kWidth + x] =
          rgb[static_cast<size_t>(87 + x) * w + 48 + (pc::Graphics::kHeight - 1 - y)] == 0;
  const int top =
      display::kAnnotationTop + display::kAnnotationBoxOffset + display::kAnnotationTextOffset;
  EXPECT_EQ(Bytes(wc_test::WordsAt(dots, top, 1, 11, 471)),
            (std::vector<int>{'H', 'e', 'l', 'l', 'o'}));
}

// A decoder stacked in the setup gets a row of its own below the row of the one it reads.
TEST_F(DecoderScreen, AStackedDecoderShowsInTheNextRow) {
  const std::vector<uint8_t> samples = decodetest::I2cWrite(0x50, {0x12, 0x34}, 3);
  std::ofstream(dir / "log_data", std::ios::binary)
      << decodetest::CaptureText("     1.000", samples);
  std::string err;
  ASSERT_EQ(
      RunScript("key Ctrl+Home\n" + SetupKeys("i2c", {}, "eeprom24xx") + "snap d.png\n" + kQuit,
                err),
      0)
      << err;
  const Frame f = Picture("d.png");
  EXPECT_EQ(Bytes(RowWords(f, 0)), (std::vector<int>{0x50, 0x12, 0x34}));
  // Every word of the second row is a word of the EEPROM decoder's own texts.
  std::vector<decode::DecoderChoice> stack(2);
  std::string error;
  ASSERT_TRUE(decode::ParseDecoderChoice("i2c:scl=CH1:sda=CH2", stack[0], error));
  ASSERT_TRUE(decode::ParseDecoderChoice("eeprom24xx", stack[1], error));
  std::vector<decode::Annotation> anns;
  ASSERT_TRUE(decode::RunDecoders(stack, samples, 1.0, anns, error)) << error;
  std::vector<std::string> words;
  for (const decode::Annotation& a : anns)
    if (a.decoder == "eeprom24xx")
      for (const std::string& t : a.texts)
        for (size_t from = 0; from < t.size();) {
          const size_t to = std::min(t.find(' ', from), t.size());
          words.push_back(t.substr(from, to - from));
          from = to + 1;
        }
  const std::vector<ShownWord> second = RowWords(f, 1);
  EXPECT_FALSE(second.empty());
  for (const ShownWord& w : second)
    EXPECT_NE(std::find(words.begin(), words.end(), w.text), words.end()) << w.text;
}

}  // namespace
