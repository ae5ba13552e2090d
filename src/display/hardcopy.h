// The hardcopy of the graphics screen: an ESC/P bit-image stream for dot-matrix printers and a
// PCL raster stream at 75 dpi for laser printers, sent character by character through the BIOS
// printer service, and the Print command that chooses between them.
//
// Every screen pixel whose colour differs from the background prints as a dot. The data go
// through SendToPrinter; the few control characters at line and page ends are written to the
// printer's DOS device opened as a text file.
#pragma once

#include <string>

#include "rtl/files.h"

namespace display {

// The title printed above every hardcopy.
inline constexpr char kHardcopyTitle[] = "wavecap v1.20 - hardcopy";
// The background colour of the Print command: dark grey, the trace area and button faces.
constexpr int kHardcopyBackground = 8;

// "LPT2" for port 2, "LPT3" for port 3, "PRN" for port 1 and anything else.
std::string PrinterDeviceName(int port);
// The BIOS printer number of a device name: 1 for "LPT2", 2 for "LPT3", 0 otherwise.
int BiosPrinterNumber(const std::string& device);

// Sends the characters of text to the printer of the device file through interrupt 17h. A
// character that times out (status bit 0 set, bit 3 clear) is sent again; one with an I/O
// error is dropped. After every attempt a pending key ends the text (the key stays pending).
void SendToPrinter(const rtl::TextFile& device, const std::string& text);

// The dot-matrix hardcopy: 60 bands of 8 rows, each sent `passes` times (clamped to 1..3).
void HardcopyDotMatrix(int port, int background, int passes, const std::string& title);
// The PCL hardcopy: the screen turned a quarter turn clockwise, one raster row per column.
void HardcopyPcl(int port, int background, const std::string& title);

// Command 11: once PrinterErrorBox reports the printer of PrinterPort ready, the hardcopy in
// the language LaserPrinter selects; nothing when the user gives up. A job that failed (the
// page could not be written, its command ended with an error) leaves the printer in error:
// the printer box comes after the page, or at the next Print for a failure that came later,
// and stays until the user gives up with Esc, which resets the printer for the next Print.
void PrintCommand();

}  // namespace display
