// The decoder setup of the D key in-process: what the boxes and choosers leave as the chosen
// stack, and the lines its messages are cut into.
#include "display/decoder_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_fixture.h"

namespace {

using display_test::DisplayFixture;

struct DecoderSetupTest : DisplayFixture {
  // Presses Down to entry `index` (from 0) of a chooser that opens on its first entry.
  void Pick(int index) {
    for (int i = 0; i < index; ++i) Key("Down");
    Key("Enter");
  }
  static int EntryOf(const std::vector<const decode::DecoderInfo*>& list, const std::string& id) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->id == id) return static_cast<int>(i) + 1;  // after "(none)"
    ADD_FAILURE() << id << " is not in the list";
    return 0;
  }
  static size_t Boxes(const decode::DecoderInfo& d) { return d.channels.size() + d.options.size(); }
};

// Enter in every box keeps each default; a default longer than the 20 characters of a box
// (arm_etmv3's objdump path) comes back cut, and stays the default all the same.
TEST_F(DecoderSetupTest, BoxesLeftAsTheyWereKeepTheDefaults) {
  std::string error;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  ASSERT_EQ(error, "");
  std::vector<const decode::DecoderInfo*> fit, on_uart;
  const decode::DecoderInfo *uart = nullptr, *etm = nullptr;
  for (const decode::DecoderInfo& d : all) {
    if (decode::FitsOurChannels(d)) fit.push_back(&d);
    if (std::find(d.inputs.begin(), d.inputs.end(), "uart") != d.inputs.end())
      on_uart.push_back(&d);
    if (d.id == "uart") uart = &d;
    if (d.id == "arm_etmv3") etm = &d;
  }
  ASSERT_TRUE(uart && etm);
  ASSERT_GT(etm->options[0].default_text.size(), 20u) << "the case needs a long default";
  Start([] { display::DecoderSetupDialog(); });
  Pick(EntryOf(fit, "uart"));
  for (size_t i = 0; i < Boxes(*uart); ++i) Key("Enter");
  Pick(EntryOf(on_uart, "arm_etmv3"));
  for (size_t i = 0; i < Boxes(*etm); ++i) Key("Enter");
  if (!h->Finished()) Key("Enter");  // "(none)" in a chooser of decoders on arm_etmv3
  ASSERT_TRUE(h->Finished());
  const std::vector<decode::DecoderChoice>& stack = display::DecoderView().stack;
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(decode::DecoderSpecText(stack[0]), "uart:rx=CH1");
  EXPECT_EQ(decode::DecoderSpecText(stack[1]), "arm_etmv3");
}

// Esc in a box leaves the decoder chosen before.
TEST_F(DecoderSetupTest, EscInABoxKeepsTheChoiceBefore) {
  std::string error;
  std::vector<const decode::DecoderInfo*> fit;
  const std::vector<decode::DecoderInfo> all = decode::ListDecoders(error);
  for (const decode::DecoderInfo& d : all)
    if (decode::FitsOurChannels(d)) fit.push_back(&d);
  display::DecoderView().stack = {decode::DecoderChoice{"i2c", {{"scl", "CH1"}, {"sda", "CH2"}}}};
  Start([] { display::DecoderSetupDialog(); });
  for (int i = 0; i < 5; ++i) Key("PgUp");
  Pick(EntryOf(fit, "uart"));
  Key("Enter");
  Key("Esc");
  ASSERT_TRUE(h->Finished());
  ASSERT_EQ(display::DecoderView().stack.size(), 1u);
  EXPECT_EQ(decode::DecoderSpecText(display::DecoderView().stack[0]), "i2c:scl=CH1:sda=CH2");
}

TEST(DecoderMessages, AreCutAtBlanksIntoLinesOfTheBoxWidth) {
  const struct {
    const char* text;
    size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"uart: option baudrate=fast: the value is a whole number",
       20,
       {"uart: option", "baudrate=fast: the", "value is a whole", "number"}},
      {"short", 35, {"short"}},
      {"a  double  blank", 35, {"a double blank"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"", 35, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display::WrapMessage(c.text, c.width), c.lines);
  }
}

}  // namespace
