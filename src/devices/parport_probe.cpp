/*
 * Answers a machine's port reads and writes with ioctl calls on a ppdev device. AttachParportProbe
 * adds the probe to the machine, opens the device and maps the two ports only if that worked; from
 * then on In fetches the status byte and Out sends the data byte. The calls go through a
 * ParportIo, so the same logic runs without hardware. Failures come back as negative errno values
 * and end in Fail, which turns the first one into text.
 */
#include "devices/parport_probe.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devices {

namespace {

class SystemIo final : public ParportIo {
 public:
  int Open(const std::string& path) override {
    // O_CLOEXEC keeps programs started by this process from inheriting the descriptor and holding
    // the port open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg) == 0 ? 0 : -errno;
  }
  void Close(int fd) override { ::close(fd); }
};

std::string Reason(int err) {
  switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "there is no such parallel port (is the module ppdev loaded?)";
    case EACCES:
    case EPERM:
      return "no permission to use it (the user must be in the group that owns it, often lp)";
    case EBUSY:
      return "it is busy: another program or driver (such as lp) holds it";
    case ENOTTY:
    case EINVAL:
      return "it is not a ppdev parallel port device";
    default:
      return std::strerror(err);
  }
}

}  // namespace

std::unique_ptr<ParportIo> SystemParportIo() {
  return std::make_unique<SystemIo>();
}

ParportProbe::ParportProbe(std::unique_ptr<ParportIo> io, uint16_t input_port, int64_t bus_ns)
    : io_(io ? std::move(io) : SystemParportIo()), port_(input_port), bus_ns_(bus_ns) {}

ParportProbe::~ParportProbe() {
  Close();
}

void ParportProbe::Fail(const std::string& what, int err) {
  // The first message stays, and reopening does not clear it. Reason expects a positive errno, so
  // callers negate the result they got.
  if (error_.empty()) error_ = "Parallel port " + path_ + ": " + what + ": " + Reason(err);
}

bool ParportProbe::Open(const std::string& path) {
  Close();
  path_ = path;
  if (path.empty()) {
    if (error_.empty()) error_ = "Parallel port: no device named (parport:/dev/parportN)";
    return false;
  }
  const int fd = io_->Open(path);
  if (fd < 0) {
    Fail("cannot open", -fd);
    return false;
  }
  fd_ = fd;
  const int rc = io_->Ioctl(fd_, PPCLAIM, nullptr);
  if (rc != 0) {
    Fail("cannot claim", -rc);
    io_->Close(fd_);
    fd_ = -1;
    return false;
  }
  claimed_ = true;
  return true;
}

void ParportProbe::Close() {
  if (fd_ < 0) return;
  // The release must come before the descriptor is closed, and only after a successful claim,
  // since ppdev refuses it from a descriptor without one.
  if (claimed_) io_->Ioctl(fd_, PPRELEASE, nullptr);
  claimed_ = false;
  io_->Close(fd_);
  fd_ = -1;
}

uint8_t ParportProbe::In(uint16_t port) {
  if (port != port_ || fd_ < 0) return 0xFF;
  unsigned char status = 0xFF;
  const int rc = io_->Ioctl(fd_, PPRSTATUS, &status);
  if (rc != 0) {
    Fail("cannot read the status register", -rc);
    return 0xFF;
  }
  return status;
}

void ParportProbe::Out(uint16_t port, uint8_t value) {
  // The subtraction is done in int, so the cast wraps it to 16 bits as AttachParportProbe does.
  // Input port 0x379 gives output port 0x378, and 0 gives 0xFFFF.
  if (port != static_cast<uint16_t>(port_ - 1)) return;
  // Remembered before the open check, so output() shows the last value even with no port open.
  output_ = value;
  if (fd_ < 0) return;
  unsigned char data = value;
  const int rc = io_->Ioctl(fd_, PPWDATA, &data);
  if (rc != 0) Fail("cannot write the data register", -rc);
}

ParportProbe& AttachParportProbe(pc::Machine& m, const pc::Config& cfg,
                                 std::unique_ptr<ParportIo> io) {
  // Added before it is opened, so the caller gets a probe to ask for error() even when opening
  // fails.
  ParportProbe& p = m.AddPart<ParportProbe>(std::move(io), cfg.input_port, cfg.probe_bus_ns);
  std::string path = cfg.probe;
  if (path.rfind(kParportPrefix, 0) == 0) path.erase(0, std::strlen(kParportPrefix));
  if (p.Open(path)) {
    m.MapPorts(cfg.input_port, cfg.input_port, &p);
    const uint16_t out = static_cast<uint16_t>(cfg.input_port - 1);
    m.MapPorts(out, out, &p);
  }
  return p;
}

}  // namespace devices
