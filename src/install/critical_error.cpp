#include "install/critical_error.h"

#include <array>

#include "rtl/cp437.h"
#include "rtl/halt.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install {

namespace {

CriticalErrorState g_critical;

// Both builds show these texts in German.
const std::string kHeading = "ACHTUNG - Kritischer Hardwarefehler:";
const std::string kPrompt = "Ignorieren, Wiederholen, Abbrechen? [I,W,A]=>";

// By DOS critical-error code; 12 and above share the last text.
const std::array<std::string, 13> kMessages = {
    "Gerät ist schreibgeschützt"_cp437,
    "Unbekannte Einheit",
    "Laufwerk nicht bereit",
    "Unbekanntes Kommando",
    "CRC (bzw. ECC)-Fehler in den Daten",
    "Falsche Anforderungsblocklänge"_cp437,
    "Seek-Fehler",
    "Unbekanntes Format",
    "Sektor nicht gefunden",
    "Kein Papier mehr im Drucker",
    "Schreibfehler (z.B. Drucker nicht eingeschaltet)",
    "Lesefehler",
    "Allgemeiner nicht näher spezifizierter Fehler"_cp437,
};

// One of I, W, A (either case); any other key, extended keys included, is ignored.
char ReadAnswer() {
  for (;;) {
    uilib::GotoXY(47, 4);
    char c = uilib::ReadKey();
    if (c == 0) {
      uilib::ReadKey();  // an extended key's scan code is no answer
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'W' || c == 'A') return c;
  }
}

}  // namespace

CriticalErrorState& CriticalError() {
  return g_critical;
}
void ResetCriticalError() {
  g_critical = CriticalErrorState{};
}

std::string CriticalErrorMessage(int code) {
  if (code < 0 || code > 12) code = 12;
  return kMessages[static_cast<size_t>(code)];
}

void InstallCriticalErrorHandler() {
  pc::Machine& m = pc::M();
  g_critical.SavedVector = m.GetVector(0x24);
  m.SetVector(0x24, m.MakeVector(CriticalErrorHandler));
  g_critical.Installed = true;
  rtl::AddExitProc(RemoveCriticalErrorHandler);
}

void RemoveCriticalErrorHandler() {
  if (!g_critical.Installed) return;
  pc::M().SetVector(0x24, g_critical.SavedVector);
  g_critical.Installed = false;
}

void CriticalErrorHandler(pc::Regs& r) {
  // The interrupted code's text colours come back with the answer.
  const uint8_t attr = uilib::TextAttr();
  uilib::CursorOn();
  uilib::OpenWindow(15, 10, 65, 16, 1, "");
  if (uilib::MonoScreen()) {
    uilib::SetTextColour(7);
    uilib::SetTextBackground(0);
  } else {
    uilib::SetTextColour(1);
    uilib::SetTextBackground(7);
  }
  uilib::ClearWindow();
  uilib::WriteAt(2, 2, kHeading);
  uilib::WriteAt(2, 3, CriticalErrorMessage(r.di & 0xFF));
  uilib::WriteLine();
  uilib::WriteAt(2, 4, kPrompt);
  const char answer = ReadAnswer();
  uilib::WriteText(std::string(1, answer));
  if (answer == 'A') rtl::Halt(3);  // the window stays; the exit procedure restores 24h
  r.set_al(answer == 'I' ? 0 : 1);
  uilib::CloseWindow();
  uilib::SetTextAttr(attr);
}

}  // namespace install
