// Basic services of the library: adapter and video mode, the beep, keys, files, the current
// directory, and the mouse start-up of the text screen.
#pragma once

#include <string>

namespace uilib {

bool MonoScreen();
void SetMonoScreen(bool on);
bool IsMonochromeAdapter();  // the display adapter is a monochrome one
bool IsGraphicsMode();       // BIOS video mode 4 or above and not 7
void Beep(unsigned ms);      // 220 Hz for ms milliseconds (0..255)
void FlushKeyboard();        // reads and discards every waiting key
bool FileExists(const std::string& name);
std::string CurrentDirectory();  // with a backslash unless it is a drive's root
void MouseStartTextScreen();     // reset, limit to the text screen, move to column 1, row 1

}  // namespace uilib
