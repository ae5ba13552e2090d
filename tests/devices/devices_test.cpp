/*
 * Passes settings through devices::ConnectDevices, builds a machine from them and checks which
 * printers and which probe it ends up with. The same settings run twice, once without factories
 * and once with factories already set, so the two outcomes can be compared directly. Printed bytes
 * go to files in a temporary directory and are read back once the printer part is closed.
 */
#include "devices/devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devices/parport_probe.h"
#include "pc/printer.h"
#include "pc/probe.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A printer that is never ready, to tell a program's own sinks from this host's.
class OwnSink : public pc::PrinterSink {
 public:
  // Surfaces in the test as kNotReady on printer 0, whose "file:" setting would otherwise accept
  // characters.
  bool Ready() override { return false; }
  Result Put(uint8_t) override { return Result::Failed; }
  bool Flush() override { return true; }
  void Close() override {}
  const std::string& problem() const override { return problem_; }

 private:
  std::string problem_ = "own sink";
};

// The host's printers and parallel-port probe join the machine where the settings have none;
// a builder's own factories stay.
TEST(ConnectDevices, GivesTheHostsAdaptersWhereTheSettingsHaveNone) {
  std::string tmpl = (fs::path(::testing::TempDir()) / "devices_XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside tmpl itself, so dir can only be taken from it afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  struct Case {
    const char* name;
    bool own;  // the settings bring their own factories
  };
  const Case cases[] = {{"host adapters", false}, {"own factories", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int own_probes = 0;
    pc::Config cfg;
    // One target of each kind: a named file, an empty setting that falls back to LPT2.prn in the
    // spool directory, and "none", which stays not ready.
    cfg.printers = {"file:" + (dir / "a.prn").string(), "", "none"};
    // Nothing creates no-port in the fresh directory, so opening it fails and the probe's error
    // must name it.
    cfg.probe = "parport:" + (dir / "no-port").string();
    if (c.own) {
      cfg.printer_sinks = [](const std::string&, int) { return std::make_unique<OwnSink>(); };
      cfg.attach_probe = [&own_probes](pc::Machine&, const pc::Config&) { ++own_probes; };
    }
    // Has to come after the case's factories are set, so it can see them, and before CreateMachine
    // uses the settings.
    devices::ConnectDevices(cfg, (dir / "spool").string());
    auto m = pc::CreateMachine(cfg);
    pc::Printer& p = *m->Part<pc::Printer>();
    const devices::ParportProbe* probe = m->Part<devices::ParportProbe>();
    EXPECT_EQ(m->Part<pc::SimProbe>(), nullptr);
    if (c.own) {
      EXPECT_EQ(p.Status(0), pc::Printer::kNotReady);
      EXPECT_EQ(p.Problem(0), "own sink");
      EXPECT_EQ(own_probes, 1);
      EXPECT_EQ(probe, nullptr);
      continue;
    }
    EXPECT_EQ(p.PrintChar(0, 'a'), pc::Printer::kReady);
    EXPECT_EQ(p.PrintChar(1, 'b'), pc::Printer::kReady);
    EXPECT_EQ(p.Status(2), pc::Printer::kNotReady);
    p.Close();
    EXPECT_EQ(ReadFile(dir / "a.prn"), "a");
    EXPECT_EQ(ReadFile(dir / "spool" / "LPT2.prn"), "b")
        << "the default file in the given directory";
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(probe->error().find("no-port"), std::string::npos) << probe->error();
  }
  fs::remove_all(dir);
}

}  // namespace
