// The decoder setup of the D key in-process: what the boxes and choosers leave as the chosen
// stack, and the lines its messages are cut into.
#include "display/decoder_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "display/display_fixture.h"
#include "support/bitmap_text.h"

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
  // Keys by name; "type:TEXT" types TEXT. Fails when the setup ends before a key.
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      ASSERT_FALSE(h->Finished()) << "the setup ended before " << k;
      if (k.rfind("type:", 0) == 0) {
        h->Type(k.substr(5));
        ASSERT_TRUE(h->RunUntilIdle());
      } else {
        Key(k.c_str());
      }
    }
  }
  // The words of a line of the setting box in one colour.
  std::string BoxLine(int top, int colour) {
    Frame f(pc::Graphics::kWidth * pc::Graphics::kHeight);
    Gfx().CopyFrame(f.data());
    std::string line;
    for (const wc_test::ShownWord& w :
         wc_test::WordsAt(f, top, colour, display::setup_box::kTextX, display::setup_box::kX2 - 8))
      line += (line.empty() ? "" : " ") + w.text;
    return line;
  }
  static void SetStack(const char* text) {
    display::DecoderView().stack.clear();
    if (*text == '\0') return;
    decode::DecoderChoice choice;
    std::string error;
    ASSERT_TRUE(decode::ParseDecoderChoice(text, choice, error)) << error;
    display::DecoderView().stack = {choice};
  }
  static std::string Chosen() {
    const std::vector<decode::DecoderChoice>& stack = display::DecoderView().stack;
    std::string out;
    for (const decode::DecoderChoice& c : stack)
      out += (out.empty() ? "" : " ") + decode::DecoderSpecText(c);
    return out;
  }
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

// What Esc does in each place of the setup: in the first box it leaves the choice before; in a
// later box it takes that box's value and keeps the rest as shown (the defaults, or the values
// of the decoder chosen before); in the list of decoders to stack it stacks none.
TEST_F(DecoderSetupTest, EscCancelsInTheFirstBoxAndKeepsTheRestLater) {
  const struct {
    const char* name;
    const char* before;             // the stack before, one decoder
    std::vector<std::string> keys;  // after D; "type:TEXT" types TEXT
    const char* after;
  } cases[] = {
      {"Esc in the first box",
       "i2c:scl=CH1:sda=CH2",
       {"type:uart", "Enter", "Esc"},
       "i2c:scl=CH1:sda=CH2"},
      {"Esc in a later channel box",
       "i2c:scl=CH1:sda=CH2",
       {"type:uart", "Enter", "Enter", "Esc", "Esc"},
       "uart:rx=CH1"},
      {"Esc takes the value typed",
       "",
       {"type:uart", "Enter", "Enter", "Enter", "Del", "Del", "Del", "Del", "Del", "Del",
        "type:9600", "Esc", "Esc"},
       "uart:rx=CH1:baudrate=9600"},
      {"what is typed first replaces the value shown",
       "",
       {"type:uart", "Enter", "Enter", "Enter", "type:9600", "Esc", "Esc"},
       "uart:rx=CH1:baudrate=9600"},
      {"a key that moves first edits the value shown",
       "",
       {"type:uart", "Enter", "Enter", "Enter", "End", "type:0", "Esc", "Esc"},
       "uart:rx=CH1:baudrate=1152000"},
      {"a required channel keeps its proposal",
       "",
       {"type:i2c", "Enter", "Enter", "Esc", "Esc"},
       "i2c:scl=CH1:sda=CH2"},
      {"the rest keeps the values before",
       "uart:rx=CH2:baudrate=9600:parity=odd",
       {"Enter", "Enter", "Esc", "Esc"},
       "uart:rx=CH2:baudrate=9600:parity=odd"},
      {"Esc in a value list",
       "",
       {"type:uart", "Enter", "Enter", "Enter", "Enter", "Down", "Esc", "Esc"},
       "uart:rx=CH1:data_bits=9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshHost();
    SetStack(c.before);
    Start([] { display::DecoderSetupDialog(); });
    Keys(c.keys);
    ASSERT_TRUE(h->Finished());
    EXPECT_EQ(Chosen(), c.after);
  }
}

// Each box shows its setting: the description, what it takes with the default, the value
// (Enter keeps it) and the keys; an option that lists its values offers them in the chooser.
TEST_F(DecoderSetupTest, EachBoxShowsItsSettingAndItsKeys) {
  namespace box = display::setup_box;
  const struct {
    const char* name;
    const char* before;
    std::vector<std::string> keys;  // after D, up to the box
    std::vector<std::string> lines;
    const char* field;
    const char* hint;
  } cases[] = {
      {"the first box",
       "",
       {"type:uart", "Enter"},
       {"RX: UART receive line", "CH1..CH4, or empty: not used"},
       "CH1",
       "Enter=OK Esc=cancel the setup"},
      {"an option",
       "",
       {"type:uart", "Enter", "Enter", "Enter"},
       {"Baud rate", "a whole number, default 115200"},
       "115200",
       "Enter=OK Esc=OK, the rest as shown"},
      {"the value chosen before",
       "uart:rx=CH2:baudrate=9600",
       {"Enter", "Enter", "Enter"},
       {"Baud rate", "a whole number, default 115200"},
       "9600",
       "Enter=OK Esc=OK, the rest as shown"},
      {"a required channel",
       "",
       {"type:i2c", "Enter", "Enter"},
       {"SDA: Serial data line", "CH1..CH4 (needed)"},
       "CH2",
       "Enter=OK Esc=OK, the rest as shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshHost();
    SetStack(c.before);
    Start([] { display::DecoderSetupDialog(); });
    Keys(c.keys);
    ASSERT_FALSE(h->Finished());
    std::vector<std::string> lines;
    for (size_t k = 0; k < c.lines.size(); ++k)
      lines.push_back(
          BoxLine(box::kFirstLine + static_cast<int>(k) * box::kLinePitch, box::kTextColour));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(BoxLine(box::kFieldY, box::kFieldTextColour), c.field);
    EXPECT_EQ(BoxLine(box::kHintY, box::kHintColour), c.hint);
  }
  // uart's data bits in the chooser, on the default: Down and Enter take the next value.
  FreshHost();
  SetStack("");
  Start([] { display::DecoderSetupDialog(); });
  Keys({"type:uart", "Enter", "Enter", "Enter", "Enter", "Down", "Enter", "Esc", "Esc"});
  ASSERT_TRUE(h->Finished());
  EXPECT_EQ(Chosen(), "uart:rx=CH1:data_bits=9");
}

// Letters typed in the list of decoders move to the first decoder that starts with them; a
// letter that makes the start match none starts again from that letter. The list of decoders
// to stack takes no letters.
TEST_F(DecoderSetupTest, LettersJumpInTheDecoderListOnly) {
  std::string error;
  std::vector<std::string> ids;
  for (const decode::DecoderInfo& d : decode::ListDecoders(error))
    if (decode::FitsOurChannels(d)) ids.push_back(d.id);
  ASSERT_EQ(error, "");
  auto first_with = [&](const std::string& start) {
    for (const std::string& id : ids)
      if (id.rfind(start, 0) == 0) return id;
    return std::string("none starts with " + start);
  };
  const struct {
    const char* typed;
    std::string chosen;
  } cases[] = {
      {"spi", "spi"},           {"sp", first_with("sp")}, {"SPI", "spi"}, {"i2s", "i2s"},
      {"uart", "uart"},         {"sq", first_with("q")},  // nothing starts with "sq": from "q"
      {"qzz", first_with("q")},                           // "z" starts none: the cursor stays
  };
  ASSERT_NE(first_with("sp"), "spi") << "the case needs a decoder before spi";
  ASSERT_TRUE(first_with("sq").find("none") == 0 && first_with("z").find("none") == 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    FreshHost();
    display::DecoderView().stack.clear();
    Start([] { display::DecoderSetupDialog(); });
    h->Type(c.typed);
    ASSERT_TRUE(h->RunUntilIdle());
    Key("Enter");
    Key("Enter");  // the first box; Esc in the next box or list ends the setup
    for (int i = 0; i < 3 && !h->Finished(); ++i) Key("Esc");
    ASSERT_TRUE(h->Finished());
    ASSERT_EQ(display::DecoderView().stack.size(), 1u);
    EXPECT_EQ(display::DecoderView().stack[0].id, c.chosen);
  }
  // "m" in the list of decoders on uart (midi, modbus): Enter still takes "(none)".
  FreshHost();
  SetStack("");
  Start([] { display::DecoderSetupDialog(); });
  Keys({"type:uart", "Enter", "Enter", "Esc", "type:m", "Enter"});
  ASSERT_TRUE(h->Finished());
  EXPECT_EQ(Chosen(), "uart:rx=CH1");
}

// A refused value reopens only its box, with what was typed and the reason in it; the values
// of the other boxes stay as given. Mended, the setup goes on; Esc there leaves the choice
// before.
TEST_F(DecoderSetupTest, ARefusedValueReopensOnlyItsBox) {
  namespace box = display::setup_box;
  const struct {
    const char* name;
    std::vector<std::string> keys;  // after D, up to the refusal
    const char* field;              // what the reopened box shows
    const char* reason;             // part of the refusal in it
    std::vector<std::string> mend;
    const char* after;
  } cases[] = {
      {"an option",
       {"type:uart", "Enter", "Enter", "Enter", "Del", "Del", "Del", "Del", "Del", "Del",
        "type:fast", "Enter", "Enter", "Down", "Enter", "Esc"},
       "fast",
       "whole",
       {"Del", "Del", "Del", "Del", "type:9600", "Enter", "Esc"},
       "uart:rx=CH1:baudrate=9600:parity=odd"},
      {"a channel",
       {"type:uart", "Enter", "Del", "Del", "Del", "type:CH5", "Enter", "type:CH2", "Esc"},
       "CH5",
       "CH1..CH4",
       {"Del", "Del", "Del", "type:CH3", "Enter", "Esc"},
       "uart:rx=CH3:tx=CH2"},
      {"Esc in the reopened box",
       {"type:uart", "Enter", "Enter", "Enter", "Del", "Del", "Del", "Del", "Del", "Del",
        "type:fast", "Esc"},
       "fast",
       "whole",
       {"Esc"},
       "i2c:scl=CH1:sda=CH2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshHost();
    SetStack("i2c:scl=CH1:sda=CH2");
    Start([] { display::DecoderSetupDialog(); });
    Keys(c.keys);
    ASSERT_FALSE(h->Finished());
    EXPECT_EQ(BoxLine(box::kFieldY, box::kFieldTextColour), c.field);
    std::string reason;
    for (int k = 0; k < static_cast<int>(box::kRefusalLines); ++k)
      reason += BoxLine(box::kRefusalY + k * box::kLinePitch, box::kRefusalColour) + " ";
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(BoxLine(box::kHintY, box::kHintColour), "Enter=OK Esc=cancel the setup");
    Keys(c.mend);
    ASSERT_TRUE(h->Finished());
    EXPECT_EQ(Chosen(), c.after);
  }
}

TEST(DecoderEntries, AreCutAtTheEndOfAWordOfTheLongName) {
  const struct {
    const char* id;
    const char* longname;
    const char* entry;
  } cases[] = {
      {"uart", "Universal Asynchronous Receiver/Transmitter", "uart         Universal"},
      {"timing", "Timing calculation with clock", "timing       Timing"},
      {"rgb_led_ws281x", "RGB LED string", "rgb_led_ws281x RGB LED string"},
      {"tlc5620", "Texas Instruments TLC5620", "tlc5620      Texas Instruments"},
      {"spi", "Serial", "spi          Serial"},
      {"x", "Averyveryverylongsinglewordname", "x            Averyveryverylong"},
      {"usb_power_delivery", "USB Power Delivery", "usb_power_delivery USB Power"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    decode::DecoderInfo d;
    d.id = c.id;
    d.longname = c.longname;
    EXPECT_EQ(display::DecoderEntry(d), c.entry);
  }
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
