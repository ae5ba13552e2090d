// The adapters that join a machine to this host: the printer sinks (devices/printer_sink.h) and
// the probes on real hardware (devices/parport_probe.h, devices/sigrok_port.h). Whoever builds a
// machine hands them in through its settings; the machine itself knows only the interfaces.
#pragma once

#include <string>

#include "pc/pc.h"

namespace devices {

// Gives cfg the printer sinks of this host, their default files in printer_dir ("": the
// current directory), and the probe for "parport:PATH" and "sigrok:...", each only where cfg
// has none yet, so a program's own choice stays.
void ConnectDevices(pc::Config& cfg, const std::string& printer_dir = "");

}  // namespace devices
