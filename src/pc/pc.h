// Settings of the virtual PC and the one call that builds a machine with all its parts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/printer_sink.h"

namespace pc {

// One channel of the simulated probe. Levels are those wavecap shows: "high" is a clear bit.
struct ChannelSignal {
  enum class Kind { Square, High, Low };
  Kind kind = Kind::Square;
  double hz = 1000.0;  // square wave frequency
  double duty = 0.5;   // share of each period at the high level (bit clear)
  double phase = 0.0;  // start of the first period, as a share of a period
};

struct DriveSetting {
  std::string host_dir;    // the host directory the drive letter stands for
  bool removable = false;  // a floppy drive (counts in the equipment word)
  bool write_protected = false;
  bool not_ready = false;
};

struct Config;

// Makes the sink of printer `index` (0..2, LPT1..LPT3) from its setting.
using PrinterSinkFactory =
    std::function<std::unique_ptr<PrinterSink>(const std::string& setting, int index)>;
// Adds the probe for a probe setting other than "sim": a part that answers at the input port.
using ProbeFactory = std::function<void(Machine& m, const Config& cfg)>;

struct Config {
  bool virtual_clock = true;  // tests: time moves only by what the program does
  bool mono = false;          // monochrome adapter (text at B000h, video mode 7)
  bool mouse = true;          // a mouse driver answers interrupt 33h

  // The input port and what answers there: "sim" (the simulated probe), "none", or what
  // attach_probe makes of the setting (such as "parport:/dev/parportN", the Linux parallel
  // port: status register in, data register out). Without attach_probe only "sim" answers.
  uint16_t input_port = 629;
  std::string probe = "sim";
  std::array<ChannelSignal, 4> channels = DefaultChannels();
  uint8_t probe_other_bits = 0x00;  // bits 7 and 2..0 of the sample byte
  int64_t probe_bus_ns = 1000;      // virtual time one read or write of the probe's ports costs
  ProbeFactory attach_probe;

  // Drive letters (upper case) and the host directories they map to. Empty: C: is the home
  // directory, D: the host's root.
  std::map<char, DriveSetting> drives;
  std::string start_dir;  // host path of the start directory; empty: the process's own

  // Printer settings for LPT1..LPT3 ("file:PATH", "device:PATH", "command:CMD", "png:PATH",
  // "none", "" for the default) and the factory that turns them into sinks. Without a factory
  // every printer is not ready.
  std::array<std::string, 3> printers = {"", "", ""};
  PrinterSinkFactory printer_sinks;

  // The simulated probe's signals unless set otherwise: four frequencies two octaves apart or
  // more and four duty cycles, all starting high at time 0 except channel 3 (a quarter period
  // late), so that the traces, the frequency, pulse count and duty measurements and every
  // trigger mode have something distinct to show.
  static std::array<ChannelSignal, 4> DefaultChannels() {
    std::array<ChannelSignal, 4> c;
    c[0] = {ChannelSignal::Kind::Square, 1000.0, 0.25, 0.0};  // 1 kHz, 25 % high
    c[1] = {ChannelSignal::Kind::Square, 250.0, 0.5, 0.0};    // 250 Hz square
    c[2] = {ChannelSignal::Kind::Square, 4000.0, 0.5, 0.25};  // 4 kHz, shifted
    c[3] = {ChannelSignal::Kind::Square, 50.0, 0.1, 0.0};     // 50 Hz, short pulses
    return c;
  }
};

// Builds a machine with every part the settings ask for and makes it the current machine.
std::unique_ptr<Machine> CreateMachine(const Config& cfg);

}  // namespace pc
