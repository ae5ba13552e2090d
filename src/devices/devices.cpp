#include "devices/devices.h"

#include "devices/parport_probe.h"
#include "devices/printer_sink.h"

namespace devices {

void ConnectDevices(pc::Config& cfg, const std::string& printer_dir) {
  if (!cfg.printer_sinks) cfg.printer_sinks = PrinterSinks(printer_dir);
  if (!cfg.attach_probe) {
    cfg.attach_probe = [](pc::Machine& m, const pc::Config& c) {
      if (c.probe.rfind(kParportPrefix, 0) == 0) AttachParportProbe(m, c);  // caller reads error()
    };
  }
}

}  // namespace devices
