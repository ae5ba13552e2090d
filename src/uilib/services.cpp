/*
 * Small wrappers over the BIOS, DOS, the mouse and the shared library state; MonoScreen is a
 * stored choice, while IsMonochromeAdapter asks the BIOS at every call.
 */
#include "uilib/services.h"

#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "rtl/files.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"

namespace uilib {

namespace {
uint8_t VideoMode() {
  pc::Regs r;
  r.ax = 0x0F00;
  pc::M().Int(0x10, r);
  return r.al();
}
}  // namespace

bool MonoScreen() {
  return Lib().MonoScreen;
}
void SetMonoScreen(bool on) {
  Lib().MonoScreen = on;
}

bool IsMonochromeAdapter() {
  return VideoMode() == 7;
}

bool IsGraphicsMode() {
  const uint8_t mode = VideoMode();
  // Mode 7 is monochrome text; 0..3 are the other text modes.
  return mode >= 4 && mode != 7;
}

void Beep(unsigned ms) {
  Sound(220);
  // Only the low byte counts: 300 gives 44 ms.
  Delay(ms & 0xFF);
  NoSound();
}

void FlushKeyboard() {
  while (KeyPressed()) ReadKey();
}

bool FileExists(const std::string& name) {
  pc::Dos* dos = pc::M().Part<pc::Dos>();
  int handle = 0;
  // Any open error counts as missing, and so does a machine without a DOS part.
  if (!dos || dos->Open(name, pc::Dos::Access::Read, handle) != 0) return false;
  dos->Close(handle);
  return true;
}

std::string CurrentDirectory() {
  std::string path = rtl::GetDir(0);
  // A drive's root is three characters ("C:\") and already ends in a backslash.
  if (path.size() != 3) path += '\\';
  return path;
}

void MouseStartTextScreen() {
  if (!Mouse().MousePresent) return;
  MouseReset();
  Mouse().MouseInPixels = false;
  MouseWindow(1, 1, 80, 25);
  MouseMoveTo(1, 1);
}

}  // namespace uilib
