// The installation steps: one call per script line, with the installer's run state.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace install {

// Run state of the installer, reset at start.
struct InstallState {
  std::string SourceDirectory;  // start directory, without a trailing backslash (A: at a root)
  std::string ProductTitle;
  std::string TargetDrive;      // "C:\" as typed; empty until "dr" ran
  std::string TargetDir;        // "PROG\"; empty until "di" ran
  std::string TargetDirectory;  // TargetDrive + TargetDir, fixed once both are known
  bool TargetCreated = false;
  std::array<std::string, 10> SubDirectories;  // slots 1..9, relative to TargetDirectory
  std::array<bool, 10> SubDirCreated{};        // slots 1..9
  bool InstallDone = false;

  // Colour scheme, chosen once at start from the library's monochrome flag.
  int InstallTextColour = 1;
  int InstallBackColour = 7;
  int InstallHighlightColour = 15;
  int InstallPatternColour = 3;

  // The interrupt vectors DOS had when the installer started; "ei" gives them back to DOS
  // while the program it starts runs.
  std::vector<pc::Vector> StartVectors;

  // How "ei" starts a program (name, parameters); empty: DOS's load-and-execute. Tests put a
  // recorder here.
  std::function<void(const std::string&, const std::string&)> ExecHook;
};
InstallState& Install();
void ResetInstallState();

// Sets the four installer colours from MonoScreen.
void ChooseInstallColours();

// Remembers the vectors DOS has now. Called first thing at start, before the critical-error
// handler is put in place.
void SnapshotStartVectors();

// Carries out one script line: opens the installation box, runs the step the tag selects
// (none for an unknown tag), applies the end-of-step rule and closes the box. Ends the program
// with exit code 1 on a copy or directory error.
void RunStep(const std::string& tag, const std::string& argument);

}  // namespace install
