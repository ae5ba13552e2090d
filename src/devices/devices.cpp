/*
 * Fills the empty hooks of a machine configuration with this host's printer sinks and with a probe
 * hook that picks the parallel port or sigrok by the prefix of the probe setting.
 */
#include "devices/devices.h"

#include "devices/parport_probe.h"
#include "devices/printer_sink.h"
#include "devices/sigrok_port.h"

namespace devices {

void ConnectDevices(pc::Config& cfg, const std::string& printer_dir) {
  if (!cfg.printer_sinks) cfg.printer_sinks = PrinterSinks(printer_dir);
  if (!cfg.attach_probe) {
    cfg.attach_probe = [](pc::Machine& m, const pc::Config& c) {
      // The caller reads the probe's error().
      if (c.probe.rfind(kParportPrefix, 0) == 0) AttachParportProbe(m, c);
      if (c.probe.rfind(kSigrokPrefix, 0) == 0) AttachSigrokProbe(m, c);
    };
  }
}

}  // namespace devices
