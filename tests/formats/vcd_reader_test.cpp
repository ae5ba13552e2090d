// The VCD reader on hostile headers: bit ranges at the ends of 64 bits.
#include "formats/vcd_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/capture_fixture.h"
#include "formats/vcd_import.h"

namespace {

namespace fs = std::filesystem;

struct VcdReaderTest : acqtest::CaptureFixture {
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Imports `vcd` and gives the message (empty when it imported).
  std::string ImportError(const std::string& vcd, const std::vector<std::string>& signals,
                          double period = 1) {
    Put(dir / "in.vcd", vcd);
    fs::remove(dir / "cap");
    std::string error;
    bool truncated = false;
    const int n =
        formats::ImportVcd(Path("in.vcd"), Path("cap"), signals, period, error, truncated);
    EXPECT_EQ(n < 0, !error.empty()) << error;
    EXPECT_EQ(n < 0, !fs::exists(dir / "cap"));
    return error;
  }
};

constexpr const char* kTimescale = "$timescale 1 us $end\n";

TEST_F(VcdReaderTest, ABitRangeBeyondTheWidestVectorIsRefusedWithItsLine) {
  const struct {
    const char* range;
    const char* width;
  } refused[] = {
      {"[9223372036854775807:0]", "2"},
      {"[9223372036854775807:-9223372036854775808]", "2"},
      {"[-9223372036854775808:0]", "2"},
      {"[0:-9223372036854775808]", "2"},
      {"[-9223372036854775808:9223372036854775807]", "1"},
      {"[1048576:0]", "8"},  // one bit more than the widest vector
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.range);
    const std::string vcd = std::string(kTimescale) + "$var wire 1 a clk $end\n$var wire " +
                            c.width + " ! d" + c.range + " $end\n$enddefinitions $end\n#0\n#2\n";
    const std::string error = ImportError(vcd, {"clk"});
    EXPECT_EQ(error, Path("in.vcd") + ", line 3: the bit range " + c.range +
                         " of d is wider than " + std::to_string(formats::vcd::kWidthMax) +
                         " bits");
  }
  // Ranges within the widest vector stay as before: a bit of a declared range is chosen by its
  // index, a range that does not match the width is part of the name.
  const std::string vcd = std::string(kTimescale) +
                          "$var wire 2 ! d[-9223372036854775807:-9223372036854775808] $end\n"
                          "$var wire 2 # e[1048575:0] $end\n"
                          "$var wire 1 $ f[9223372036854775807] $end\n$enddefinitions $end\n"
                          "#0 b10 ! b01 # 1$\n#1 b01 !\n#2\n";
  EXPECT_EQ(ImportError(vcd, {"d[-9223372036854775807]", "f[9223372036854775807]"}), "");
}

}  // namespace
