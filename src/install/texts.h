// The installer's screen texts. The German and the English build differ only here; the
// language is chosen when the program is built (INSTALL_ENGLISH), never at run time.
#pragma once

#include <string>

#include "rtl/cp437.h"

namespace install {

#ifdef INSTALL_ENGLISH
inline constexpr bool kEnglish = true;
#else
inline constexpr bool kEnglish = false;
#endif

struct InstallTexts {
  // Menu screen and end of the main flow.
  std::string version;       // on the menu screen
  std::string program_name;  // on the menu screen
  std::string maker_mark;    // build setting: 13 characters (German), 3 (English)
  int maker_mark_column;     // where the mark starts on row 1
  std::string key_line;      // row 25
  std::string script_missing;
  std::string help_missing;
  std::string install_done;  // 50 characters
  // Installation steps.
  std::string box_title;
  std::string drive_prompt;
  std::string dir_prompt;
  std::string subdir_line;
  std::string copy_line;
  // Error screen of the steps.
  std::string error_heading;
  std::string copy_error;
  std::string dir_error;
  std::string key_prompt;
  // Progress bar.
  std::string progress_frame;  // 22 characters
  std::string progress_empty;  // 20 cells
  std::string progress_cell;
};

inline const InstallTexts kGermanTexts{
    "v4.00",
    "Install",
    "wavecap suite",
    67,
    "<ESC> Ende   <─┘  Installieren"_cp437,
    "Install.dat nicht gefunden",
    "IH.HLP not found",
    "        Installation beendet  <ESC>=Ende          ",
    "< Installation >",
    "Laufwerk :",
    "Direktory:",
    "Subdirektory:",
    "Kopiere Datei",
    "ACHTUNG - Kritischer Hardwarefehler:",
    "Kopierfehler",
    "Fehler beim Verzeichniswechsel",
    "Eine beliebige Taste drücken =>"_cp437,
    ">                    <",
    "░░░░░░░░░░░░░░░░░░░░"_cp437,
    "█"_cp437,
};

inline const InstallTexts kEnglishTexts{
    "v4.01E",
    "Install",
    "WCS",
    76,
    "<ESC> Quit   <─┘  Install"_cp437,
    "Install.dat not found",
    "IH.HLP not found",
    "        Installation finished <ESC>=Quit          ",
    "< Install >",
    "Drive    :",
    "Directory:",
    "Subdirectory:",
    "copy file    ",
    "Critical Hardwareerror",
    "Copyerror",
    "Error changing path",
    "Hit any key =>",
    ">                    <",
    "░░░░░░░░░░░░░░░░░░░░"_cp437,
    "█"_cp437,
};

// The texts of this build.
inline const InstallTexts& Texts() {
  return kEnglish ? kEnglishTexts : kGermanTexts;
}

// The first-password dialog. The German build has the German texts only; the English build
// has both and speaks English once its main flow has switched the password unit's language.
struct PasswordTexts {
  std::string title;
  std::string repeat_prompt;
  std::string mismatch;
  std::string wait;
};
inline const PasswordTexts kPasswordGerman{" Erstes Passwort ", " Bitte noch einmal",
                                           " Fehler, bitte noch einmal", " Bitte warten "};
inline const PasswordTexts kPasswordEnglishBuildGerman{
    "< Erstes Passwort >", " Bitte noch einmal", " Fehler, bitte noch einmal", " Bitte warten "};
inline const PasswordTexts kPasswordEnglish{"< First Password >", " Once more please",
                                            " Error, once more please  ", " Please wait "};

}  // namespace install
