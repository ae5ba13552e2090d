/*
 * Checks that the printers reach the outside only through sinks made by the factory in the
 * settings. The fake sink notes its bytes and closes in a SinkLog that the factory shares, and the
 * tests compare that log with the statuses the printer returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "pc/printer.h"

namespace {

namespace fs = std::filesystem;

// A sink that records what the printer asks of it.
struct SinkLog {
  std::vector<std::string> made;  // "setting@index" per sink made
  std::string bytes;
  int closes = 0;
};

class FakeSink : public pc::PrinterSink {
 public:
  FakeSink(SinkLog& log, bool ready) : log_(log), ready_(ready) {}
  bool Ready() override { return ready_; }
  Result Put(uint8_t byte) override {
    // A sink that is not ready takes nothing and logs nothing, so the 'b' sent to port 2 never
    // shows up in the bytes.
    if (!ready_) return Result::Failed;
    log_.bytes.push_back(static_cast<char>(byte));
    return Result::Taken;
  }
  bool Flush() override { return true; }
  void Close() override { ++log_.closes; }
  const std::string& problem() const override { return problem_; }

 private:
  SinkLog& log_;
  bool ready_;
  std::string problem_ = "fake problem";
};

// The machine's printers make their sinks through the factory in the settings, with each
// port's setting and number, and nothing else: without a factory no setting reaches a file.
TEST(PrinterSinks, ThePrintersUseOnlyTheSinksTheFactoryMakes) {
  // Declared before the machine so that it is destroyed after it, since the sinks keep a reference
  // to the log.
  SinkLog log;
  pc::Config cfg;
  cfg.printers = {"one", "two", "off"};
  cfg.printer_sinks = [&log](const std::string& setting, int index) {
    log.made.push_back(setting + "@" + std::to_string(index));
    return std::make_unique<FakeSink>(log, setting != "off");
  };
  auto m = pc::CreateMachine(cfg);
  pc::Printer& p = *m->Part<pc::Printer>();
  EXPECT_EQ(log.made, (std::vector<std::string>{"one@0", "two@1", "off@2"}));
  EXPECT_EQ(p.Status(0), pc::Printer::kReady);
  EXPECT_EQ(p.Status(2), pc::Printer::kNotReady);
  EXPECT_EQ(p.PrintChar(1, 'a'), pc::Printer::kReady);
  EXPECT_EQ(p.PrintChar(2, 'b'), pc::Printer::kNotReady);
  EXPECT_EQ(log.bytes, "a");
  EXPECT_EQ(p.Problem(2), "fake problem");
  p.EndJob(1);
  EXPECT_EQ(log.closes, 1);
  p.Reset();
  // Three sinks from building the machine and three from the reset.
  EXPECT_EQ(log.made.size(), 6u) << "a reset makes fresh sinks from the same settings";
}

TEST(PrinterSinks, WithoutAFactoryEveryPrinterIsNotReadyAndWritesNothing) {
  std::string tmpl = (fs::path(::testing::TempDir()) / "nosink_XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so the path is taken from tmpl only after the
  // call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  pc::Config cfg;
  cfg.printers = {"file:" + (dir / "1.prn").string(), "", "none"};
  auto m = pc::CreateMachine(cfg);
  pc::Printer& p = *m->Part<pc::Printer>();
  for (int n = 0; n < pc::Printer::kPorts; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(p.Status(n), pc::Printer::kNotReady);
    EXPECT_EQ(p.PrintChar(n, 'x'), pc::Printer::kNotReady);
    EXPECT_EQ(p.Initialise(n), pc::Printer::kNotReady);
    p.EndJob(n);
    EXPECT_EQ(p.Problem(n), "");
  }
  // Closed before the directory is looked at, so that output held back until the end would count
  // too.
  p.Close();
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
