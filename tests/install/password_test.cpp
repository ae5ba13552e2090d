// The password unit: PWD written and read back, the password's place in the table, the masked
// entry field and the first-password dialog.
#include "install/password.h"

#include "install/dos_calls.h"
#include "install/settings.h"
#include "install_fixture.h"

namespace install::testing {
namespace {

class PasswordTest : public InstallFixture {
 protected:
  // Runs body after the password unit's own start state.
  void RunUnit(std::function<void()> body) {
    Run([body = std::move(body)] {
      ResetPassword();
      ResetSettings();
      body();
    });
  }
  // Runs EnterPassword in a window the size of the dialog's and keeps its result.
  void RunEntry() {
    RunUnit([this] {
      uilib::OpenWindow(28, 10, 51, 13, 1, "");
      entered_ = EnterPassword();
      escaped_ = Password().PasswordEscaped;
    });
  }
  // The lines of a PWD file (without their CR LF); `ok` tells that every line had one.
  static std::vector<std::string> PwdLines(const fs::path& p, bool& ok) {
    const std::string bytes = ReadFile(p);
    std::vector<std::string> lines;
    ok = true;
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) {
        ok = false;
        break;
      }
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // The field's eight cells on the screen: inside the window from column 2 of row 2.
  std::string Field() { return Cells(30, 12, 8); }

  std::string entered_;
  bool escaped_ = false;
};

TEST_F(PasswordTest, FileRoundTripGivesThePasswordBack) {
  struct Case {
    std::string password;
    int key;  // -1: the key the clock gives
  };
  const Case cases[] = {
      {"        ", -1},
      {"abc     ", -1},
      {"Ba9Pu7Ct", 0},
      {"\x81"
       "b\x94X y_~",
       99},  // German letters, a space inside; the last rows of the area
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("password \"" + c.password + "\", key " + std::to_string(c.key));
    fs::remove(Dist() / "PWD");
    std::string back;
    RunUnit([&] {
      Password().CurrentPassword = c.password;
      BuildPasswordTable();
      if (c.key >= 0) SetPasswordKey(c.key);
      HidePassword();
      WritePasswordFile();
      ResetPassword();  // forget everything but the file
      LoadPasswordFile();
      back = Password().CurrentPassword;
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(back, c.password);
    bool ok = false;
    const auto lines = PwdLines(Dist() / "PWD", ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(lines.size(), 150u);
    for (size_t r = 0; r < lines.size(); ++r) {
      ASSERT_EQ(lines[r].size(), 30u) << "line " << r + 1;
      for (const char ch : lines[r]) {
        const auto u = static_cast<unsigned char>(ch);
        EXPECT_NE(u, 10);
        EXPECT_NE(u, 13);
        EXPECT_NE(u, 26);
      }
    }
    if (c.key >= 0) {
      EXPECT_EQ(lines[kKeyRow - 1].substr(kKeyTensColumn - 1, 2),
                std::to_string(100 + c.key).substr(1));
    }
  }
}

TEST_F(PasswordTest, PasswordLiesInTheAreaTheKeySelects) {
  // Codes 1..8 are below the filler range, so every cell below 30 is a password character.
  for (const int key : {0, 7, 99}) {
    SCOPED_TRACE("key " + std::to_string(key));
    std::vector<std::pair<int, int>> low;  // row and code of each cell below the filler range
    int read_key = -1;
    RunUnit([&] {
      Password().CurrentPassword = "\x01\x02\x03\x04\x05\x06\x07\x08";
      BuildPasswordTable();
      SetPasswordKey(key);
      HidePassword();
      read_key = PasswordKey();
      for (int r = 1; r <= kPasswordRows; ++r)
        for (int col = 1; col <= kPasswordColumns; ++col)
          if (PasswordCell(r, col) < kFillerFirst) low.emplace_back(r, PasswordCell(r, col));
    });
    EXPECT_EQ(read_key, key);
    ASSERT_EQ(low.size(), 8u);
    // Character 8 in the area's first row, character 1 in its eighth, still inside the table.
    for (size_t k = 0; k < low.size(); ++k) {
      EXPECT_EQ(low[k].first, key + kAreaOffset + static_cast<int>(k));
      EXPECT_EQ(low[k].second, 8 - static_cast<int>(k));
    }
    EXPECT_LE(low.back().first, kPasswordRows);
  }
}

TEST_F(PasswordTest, MissingFileIsCreatedWithTheDefaultPassword) {
  struct Case {
    std::string setting;  // empty: the default setting
    std::string password;
  };
  const Case cases[] = {{"", "Ba9Pu7Ct"}, {"Geheim", "Geheim  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE("setting \"" + c.setting + "\"");
    fs::remove(Dist() / "PWD");
    std::string loaded, reread;
    RunUnit([&] {
      if (!c.setting.empty()) Settings().DefaultPassword = PasswordSetting(c.setting);
      LoadPasswordFile();
      loaded = Password().CurrentPassword;
      ResetPassword();
      LoadPasswordFile();  // the file now exists: it is read, not made again
      reread = Password().CurrentPassword;
    });
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(loaded, c.password);
    EXPECT_EQ(reread, c.password);
    EXPECT_TRUE(fs::exists(Dist() / "PWD"));
    int tones = 0;  // the short 100 Hz tone, once: only the missing file sounds it
    for (const auto& e : H().machine().Part<pc::Speaker>()->log()) tones += e.hz == 100;
    EXPECT_EQ(tones, 1);
  }
}

TEST_F(PasswordTest, FileThatCannotBeWrittenEndsWithExitCode1) {
  // A directory in the way of PWD, and a full disk.
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "disk full" : "PWD is a directory");
    fs::remove_all(Dist() / "PWD");
    if (!full) fs::create_directories(Dist() / "PWD");
    RunUnit([&] {
      if (full) DosPart().SetDiskFullAfter('C', 100);
      LoadPasswordFile();
    });
    EXPECT_FALSE(H().Finished());  // the box waits for a key
    EXPECT_TRUE(H().ScreenContains("Fehler beim Schreiben der Datei PWD"));
    H().Key("Enter");
    Go();
    EXPECT_EQ(H().ExitCode(), 1);
    EXPECT_EQ(Password().FileError, "Fehler beim Schreiben der Datei PWD");
  }
}

TEST_F(PasswordTest, EntryFieldRules) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;  // key names; one character types itself
    std::string text, field;
  };
  const Case cases[] = {
      {"Enter at once", {"Enter"}, "        ", "        "},
      {"three characters", {"a", "b", "c", "Enter"}, "abc     ", "***     "},
      {"Backspace at the first position", {"Backspace", "x", "Enter"}, "x       ", "*       "},
      {"Backspace inside", {"a", "b", "Backspace", "c", "Enter"}, "ac      ", "**      "},
      {"more than eight replace the eighth",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Enter"},
       "12345670",
       "********"},
      {"Backspace after the eighth clears the seventh",
       {"1", "2", "3", "4", "5", "6", "7", "8", "Backspace", "Enter"},
       "123456 8",
       "****** *"},
      {"the seventh typed again after that",
       {"1", "2", "3", "4", "5", "6", "7", "8", "Backspace", "x", "Enter"},
       "123456x8",
       "********"},
      {"an extended key stores its second code", {"Up", "F1", "Enter"}, "H;      ", "**      "},
      {"Ctrl-J and Ctrl-Z are refused",
       {"a", "Ctrl+J", "Ctrl+Z", "b", "Enter"},
       "ab      ",
       "**      "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunEntry();
    for (const auto& k : c.keys) k.size() == 1 ? H().Type(k) : H().Key(k);
    Go();
    EXPECT_EQ(H().ExitCode(), 0);
    EXPECT_EQ(entered_, c.text);
    EXPECT_EQ(Field(), c.field);
    EXPECT_FALSE(escaped_);
    H().Finish();
  }
}

TEST_F(PasswordTest, EscEndsTheEntryWithTheTextSoFar) {
  RunEntry();
  H().Type("ab");
  H().Key("Esc");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(entered_, "ab      ");
  EXPECT_TRUE(escaped_);
}

TEST_F(PasswordTest, DialogAsksAgainUntilBothEntriesMatch) {
  std::string result;
  RunUnit([&] {
    FirstPasswordDialog();
    result = Password().CurrentPassword;
  });
  EXPECT_EQ(Cells(29, 10, 17), " Erstes Passwort ");
  H().Type("abc\r");
  Go();
  EXPECT_EQ(Cells(29, 11, 18), " Bitte noch einmal");
  H().Type("abd\r");
  Go();
  EXPECT_FALSE(H().Finished());
  EXPECT_EQ(Cells(29, 11, 22), " Fehler, bitte noch ei");
  EXPECT_FALSE(fs::exists(Dist() / "PWD"));
  H().Type("xyz\rxyz\r");
  Go();
  EXPECT_EQ(H().ExitCode(), 0);
  EXPECT_EQ(result, "xyz     ");
  // The file holds the new password: a fresh start-up reads it back.
  std::string back;
  RunUnit([&] {
    LoadPasswordFile();
    back = Password().CurrentPassword;
  });
  EXPECT_EQ(back, "xyz     ");
}

}  // namespace
}  // namespace install::testing
