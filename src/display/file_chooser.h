// The file chooser of wavecap: a list of the current directory's subdirectories, the files that
// match a mask, the drives of the machine and an entry to type a new mask. Choosing a directory
// or a drive moves there and lists again; choosing a file ends with its full name. Also the
// Load and Store commands that use it.
#pragma once

#include <cstdint>
#include <string>

namespace display {

constexpr const char* kNoDrives = "A0B0C0D0E0F0G0H0I0J0K0L0M0N0O0P0Q0R0S0T0U0V0W0X0Y0Z0";
constexpr size_t kChooserDirectoryMax = 100;
constexpr int kChooserMinEntries = 17;   // the list is padded with blank entries up to this
constexpr size_t kEntryMinHeap = 100;    // heap bytes that must be free to add an entry
constexpr const char* kLoadMask = "*.";  // files without extension: capture files

struct FileChooserState {
  // Drive letter and flag ("0" absent, "1" present) for A..Z; fixed after start-up.
  std::string DriveTable = kNoDrives;
  uint8_t DriveCount = 0;  // the last logical drive DOS reports, 0 on an error
  // The current directory as the listing shows it; a root loses its backslash ("C:").
  std::string ChooserDirectory;
  bool out_of_memory = false;  // the last listing left entries out
};
FileChooserState& FileChooser();
void ResetFileChooser();

// Fills DriveTable and DriveCount from DOS, the equipment word and the BIOS data area.
void DetectDrives();
// Whether DriveTable marks drive k (1 = A) present.
bool DrivePresent(int k);

// The entry texts of the list.
std::string DirectoryEntry(const std::string& name);
std::string FileEntry(const std::string& name, uint32_t size);
std::string DriveEntry(char letter);
std::string FunctionEntry();
std::string BlankEntry();
// The list's title for a directory and a mask: "< path [count] >", the path shortened to ".."
// and its last 23 characters when it is longer than 25.
std::string ListTitle(const std::string& directory, const std::string& mask, int count);

// One listing of the current directory: builds the entries, shows the list chooser of the
// video mode and returns the text of the entry under the cursor ("" when the directory search
// found nothing; Escaped is then set).
std::string BuildFileList(const std::string& mask);
// Browses from the current directory; the full name of the chosen file with the blanks that
// pad its name field, or "" when cancelled (Escaped). The current drive and directory are the
// same afterwards.
std::string ChooseFile(const std::string& mask);

// The toolbar commands Load (9) and Store (10).
void LoadCommand();
void StoreCommand();

}  // namespace display
