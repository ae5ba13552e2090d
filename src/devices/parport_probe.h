// The real probe: the Linux parallel port through ppdev, the probe setting "parport:PATH". The
// status register answers at the input port (its byte is the sample), the data register takes
// the writes to the port below it (the output lines). The port is claimed when opened and
// released when the probe goes (with the machine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"

namespace devices {

constexpr const char* kParportPrefix = "parport:";

// The system calls the probe makes; tests put a stand-in here. Results follow the kernel's
// convention turned into return values: a descriptor or 0 for success, -errno for a failure.
class ParportIo {
 public:
  virtual ~ParportIo() = default;
  virtual int Open(const std::string& path) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void Close(int fd) = 0;
};
// open(2), ioctl(2) and close(2).
std::unique_ptr<ParportIo> SystemParportIo();

class ParportProbe : public pc::PortDevice, public pc::Machine::PartBase {
 public:
  ParportProbe(std::unique_ptr<ParportIo> io, uint16_t input_port, int64_t bus_ns);
  ~ParportProbe() override;  // Close()
  ParportProbe(const ParportProbe&) = delete;
  ParportProbe& operator=(const ParportProbe&) = delete;

  // Opens and claims the port device; false with error() telling why.
  bool Open(const std::string& path);
  // Releases and closes the port (nothing when it is not open).
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // The first failure (opening, claiming, a read or write that the kernel refused), or "".
  const std::string& error() const { return error_; }

  // Input port: the status register; 0xFF when the port is not open or the read failed.
  uint8_t In(uint16_t port) override;
  // Port below the input port: the data register. Other ports are ignored.
  void Out(uint16_t port, uint8_t value) override;
  int64_t BusTimeNs() const override { return bus_ns_; }
  uint8_t output() const { return output_; }
  uint16_t input_port() const { return port_; }

 private:
  void Fail(const std::string& what, int err);

  std::unique_ptr<ParportIo> io_;
  std::string path_;
  uint16_t port_;
  int64_t bus_ns_;
  int fd_ = -1;
  bool claimed_ = false;
  uint8_t output_ = 0;
  std::string error_;
};

// For cfg.probe "parport:PATH": adds the probe, opens PATH and, when that worked, maps the
// input port and the port below it. The caller reads error() of the returned probe and
// decides (the program tells the user and ends). io: null for the system calls.
ParportProbe& AttachParportProbe(pc::Machine& m, const pc::Config& cfg,
                                 std::unique_ptr<ParportIo> io = nullptr);

}  // namespace devices
