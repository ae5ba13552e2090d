/*
 * Checks that a PNG made from text memory, from an array of palette indices or from the machine's
 * current screen reads back with the right size and colours. Each test gets a fresh pc::Machine
 * with video attached and a directory of its own. The usual path is to set cells or pixels, write
 * the picture, read it back as packed colours and compare these with the palette. Bad input is
 * covered too: it must fail and leave existing files as they were.
 */
#include "devices/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "devices/png_file.h"
#include "pc/graphics.h"
#include "pc/palette.h"
#include "pc/video.h"

namespace {

namespace fs = std::filesystem;

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    v_ = &pc::AttachVideo(*m_, pc::Config{});
    dir_ = fs::path(::testing::TempDir()) /
           ("snapshot_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that stopped before TearDown may have left, since one test checks every
    // name in the directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // Text memory holds two bytes a cell, character then attribute, in rows of 80. Row 2, column 5
  // is cell 165, so its bytes go to offsets 330 and 331.
  void Cell(int row, int col, uint8_t ch, uint8_t attr) {
    v_->WriteText(uint16_t((row * 80 + col) * 2), ch);
    v_->WriteText(uint16_t((row * 80 + col) * 2 + 1), attr);
  }

  std::unique_ptr<pc::Machine> m_;
  pc::Video* v_ = nullptr;
  fs::path dir_;
};

uint32_t Colour(int index) {
  return pc::kPalette[index].packed();
}

TEST_F(SnapshotTest, TextScreenRoundTrip) {
  // The low four bits of the attribute are the foreground, bits 4 to 6 the background: 0x47 is 7
  // on 4, and 0xC2 is 2 on 4 because bit 7 is left out. Row 24, column 79 is the last cell and
  // reaches the bottom right corner.
  struct Case {
    int row, col;
    uint8_t ch, attr;
    int fg, bg;  // colours the cell's pixels may have
    bool both;   // the glyph shows both colours
  } const cases[] = {
      {0, 0, ' ', 0x47, 7, 4, false},   // background only
      {2, 5, 219, 0x1E, 14, 1, false},  // full block: foreground only
      {24, 79, 'A', 0x1F, 15, 1, true},
      {12, 40, 'W', 0xC2, 2, 4, true},  // blink bit: drawn as the plain colours
  };
  for (const Case& c : cases) Cell(c.row, c.col, c.ch, c.attr);
  ASSERT_TRUE(devices::WriteTextPng(*v_, Path("text.png")));
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::ReadPng(Path("text.png"), w, h, rgb));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE("cell row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    int fg = 0, bg = 0, other = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t p = rgb[size_t(c.row * 16 + y) * w + c.col * 8 + x];
        (p == Colour(c.fg) ? fg : p == Colour(c.bg) ? bg : other)++;
      }
    EXPECT_EQ(other, 0);
    if (c.both) {
      EXPECT_GT(fg, 0);
      EXPECT_GT(bg, 0);
    } else {
      // A cell has 8 * 16 = 128 pixels, and in these cases one colour must fill them all.
      EXPECT_EQ(fg + bg, 128);
      EXPECT_EQ(c.ch == 219 ? fg : bg, 128);
    }
  }
  // An untouched cell is light grey on black, the page's start state.
  EXPECT_EQ(rgb[size_t(8 * 16) * w + 30 * 8], Colour(0));
}

TEST_F(SnapshotTest, PixelsRoundTripThroughThePalette) {
  std::vector<uint8_t> indices(16 * 3);
  // The value works out as i itself, 0 to 47, so pixel 35 holds 35 and must come back as colour 3.
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = uint8_t(i % 16 + (i / 16) * 16);  // high bits set
  ASSERT_TRUE(devices::WritePixelsPng(indices.data(), 16, 3, Path("pixels.png")));
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::ReadPng(Path("pixels.png"), w, h, rgb));
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 3);
  for (size_t i = 0; i < rgb.size(); ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(rgb[i], Colour(int(i % 16)));
  }
}

TEST_F(SnapshotTest, BadInputFailsAndKeepsFiles) {
  const std::string keep = Path("keep.png");
  { std::ofstream(keep) << "old picture"; }
  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_FALSE(devices::WritePixelsPng(px, 0, 4, keep));
  EXPECT_FALSE(devices::WritePixelsPng(nullptr, 2, 2, keep));
  EXPECT_FALSE(devices::WritePixelsPng(px, 2, 2, Path("no/such/dir/x.png")));
  EXPECT_FALSE(devices::WriteTextPng(*v_, ""));
  std::string content;
  std::getline(std::ifstream(keep), content);
  EXPECT_EQ(content, "old picture");

  // Starts with non-zero sizes and a filled vector, so that the checks below see the failed read
  // clear them.
  int w = 1, h = 1;
  std::vector<uint32_t> rgb(3);
  EXPECT_FALSE(devices::ReadPng(keep, w, h, rgb)) << "not a PNG";
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_TRUE(rgb.empty());
  EXPECT_FALSE(devices::ReadPng(Path("missing.png"), w, h, rgb));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename(), "keep.png") << "no temporary file left";
}

TEST_F(SnapshotTest, ScreenFollowsTheVideoMode) {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(devices::WriteScreenPng(*m_, Path("text.png")));
  ASSERT_TRUE(devices::ReadPng(Path("text.png"), w, h, rgb));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);

  v_->SetMode(pc::Video::kModeGraphics);
  EXPECT_FALSE(devices::WriteScreenPng(*m_, Path("none.png"))) << "graphics mode without a picture";

  pc::Graphics& g = pc::AttachGraphics(*m_, pc::Config{});
  ASSERT_EQ(g.Open(), 0);
  ASSERT_EQ(v_->mode(), pc::Video::kModeGraphics);
  g.PutPixel(100, 200, 12);
  ASSERT_TRUE(devices::WriteScreenPng(*m_, Path("graphics.png")));
  ASSERT_TRUE(devices::ReadPng(Path("graphics.png"), w, h, rgb));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_EQ(rgb[size_t(200) * w + 100], Colour(12));
  EXPECT_EQ(rgb[size_t(200) * w + 101], Colour(0));

  // Closing must bring back text mode 3. Both screens are 640 wide, so the height tells which one
  // was drawn.
  g.Close();
  EXPECT_EQ(v_->mode(), 3);
  ASSERT_TRUE(devices::WriteScreenPng(*m_, Path("back.png")));
  ASSERT_TRUE(devices::ReadPng(Path("back.png"), w, h, rgb));
  EXPECT_EQ(h, 400);
}

}  // namespace
