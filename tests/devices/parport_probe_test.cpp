/*
 * Runs the parallel-port probe against a fake ppdev interface that logs each call as text, then
 * compares the log with the expected sequence. A test keeps the FakePort and hands the machine a
 * FakeIo that refers to it, so results can be changed and calls read while the probe owns the
 * interface. Port reads and writes on the machine drive the probe, and destroying the machine
 * makes it give the port back. The last test goes through the settings instead, with a device path
 * that does not exist.
 */
#include "devices/parport_probe.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "pc/pc.h"
#include "pc/probe.h"

namespace {

// A parallel port as ppdev shows it, recording every call.
struct FakePort {
  std::vector<std::string> calls;
  // Also appears in the later log entries: with 7, a claim is logged as "claim 7".
  int open_result = 7;  // the descriptor, or -errno
  int claim_result = 0;
  int read_result = 0;
  unsigned char status = 0x78;
  unsigned char data = 0;
};

// Holds only a reference, so the FakePort must be declared before the machine and outlive it, as
// release and close are still logged during destruction.
class FakeIo : public devices::ParportIo {
 public:
  explicit FakeIo(FakePort& p) : p_(p) {}
  int Open(const std::string& path) override {
    p_.calls.push_back("open " + path);
    return p_.open_result;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    const std::string f = ' ' + std::to_string(fd);
    if (request == PPCLAIM) {
      p_.calls.push_back("claim" + f);
      return p_.claim_result;
    }
    if (request == PPRELEASE) {
      p_.calls.push_back("release" + f);
      return 0;
    }
    if (request == PPRSTATUS) {
      p_.calls.push_back("status" + f);
      // A failing read leaves the caller's byte untouched, so the 0xFF expected after an error has
      // to come from the probe.
      if (p_.read_result == 0) *static_cast<unsigned char*>(arg) = p_.status;
      return p_.read_result;
    }
    if (request == PPWDATA) {
      p_.data = *static_cast<unsigned char*>(arg);
      p_.calls.push_back("data" + f + " " + std::to_string(p_.data));
      return 0;
    }
    // Leaves a trace in the log, so a request the fake does not know breaks the comparison of
    // calls.
    p_.calls.push_back("unexpected request");
    return -EINVAL;
  }
  void Close(int fd) override { p_.calls.push_back("close " + std::to_string(fd)); }

 private:
  FakePort& p_;
};

using Calls = std::vector<std::string>;

pc::Config PortConfig() {
  pc::Config cfg;
  cfg.input_port = 0x379;
  cfg.probe = "parport:/dev/parport0";
  return cfg;
}

TEST(ParportProbe, StatusIsTheSampleDataTakesTheOutputAndThePortIsReleasedAtTheEnd) {
  FakePort port;
  {
    // The inner scope destroys the machine before the log is compared; otherwise "release 7" and
    // "close 7" would be absent.
    pc::Machine m(std::make_unique<pc::VirtualClock>());
    devices::ParportProbe& p =
        devices::AttachParportProbe(m, PortConfig(), std::make_unique<FakeIo>(port));
    EXPECT_EQ(p.error(), "");
    EXPECT_TRUE(p.is_open());
    EXPECT_EQ(m.In(0x379), 0x78);
    port.status = 0x08;
    EXPECT_EQ(m.In(0x379), 0x08);
    m.Out(0x378, 63);
    m.Out(0x379, 5);  // the status register takes no writes
    EXPECT_EQ(port.data, 63);
    EXPECT_EQ(p.output(), 63);
  }
  // Two reads give two status entries, so no value is cached, and the write of 5 to 0x379 adds no
  // entry.
  const Calls want = {"open /dev/parport0", "claim 7",   "status 7", "status 7",
                      "data 7 63",          "release 7", "close 7"};
  EXPECT_EQ(port.calls, want);
}

TEST(ParportProbe, AMissingOrBusyPortIsReportedAndLeavesThePortsUnmapped) {
  struct Case {
    const char* what;
    int open_result, claim_result;
    Calls calls;
    std::string says;
  };
  // A failed open leaves nothing to close, while a failed claim must close descriptor 7 without
  // releasing it.
  const Case cases[] = {
      {"missing", -ENOENT, 0, {"open /dev/parport0"}, "no such parallel port"},
      {"no permission", -EACCES, 0, {"open /dev/parport0"}, "no permission"},
      {"busy", 7, -EBUSY, {"open /dev/parport0", "claim 7", "close 7"}, "busy"},
      {"not a port", 7, -ENOTTY, {"open /dev/parport0", "claim 7", "close 7"}, "not a ppdev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePort port;
    port.open_result = c.open_result;
    port.claim_result = c.claim_result;
    {
      pc::Machine m(std::make_unique<pc::VirtualClock>());
      devices::ParportProbe& p =
          devices::AttachParportProbe(m, PortConfig(), std::make_unique<FakeIo>(port));
      EXPECT_FALSE(p.is_open());
      EXPECT_NE(p.error().find("/dev/parport0"), std::string::npos) << p.error();
      EXPECT_NE(p.error().find(c.says), std::string::npos) << p.error();
      EXPECT_EQ(m.DeviceAt(0x379), nullptr);
      EXPECT_EQ(m.DeviceAt(0x378), nullptr);
      // With no device at the address, the machine itself answers 0xFF.
      EXPECT_EQ(m.In(0x379), 0xFF);
    }
    EXPECT_EQ(port.calls, c.calls);
  }
}

TEST(ParportProbe, AFailedReadGivesAllOnesAndIsReported) {
  FakePort port;
  pc::Machine m(std::make_unique<pc::VirtualClock>());
  devices::ParportProbe& p =
      devices::AttachParportProbe(m, PortConfig(), std::make_unique<FakeIo>(port));
  // Set after attaching, so open and claim succeed and only the status read fails.
  port.read_result = -EIO;
  EXPECT_EQ(m.In(0x379), 0xFF);
  EXPECT_NE(p.error().find("status register"), std::string::npos) << p.error();
}

TEST(ParportProbe, TheMachineBuilderChoosesItBySetting) {
  pc::Config cfg = PortConfig();
  cfg.probe = "parport:/nonexistent/parport9";
  devices::ConnectDevices(cfg);
  auto m = pc::CreateMachine(cfg);
  devices::ParportProbe* p = m->Part<devices::ParportProbe>();
  // The probe stays in the machine even when its port cannot be opened, which keeps the error
  // available.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m->Part<pc::SimProbe>(), nullptr);
  EXPECT_NE(p->error().find("/nonexistent/parport9"), std::string::npos) << p->error();
  EXPECT_EQ(m->In(0x379), 0xFF);
}

}  // namespace
