/*
 * Checks directory searches: which entries FindFirst and FindNext return for a mask and an
 * attribute mask, in what order, and with what size, date and time. Each search keeps its position
 * in a SearchRec that FindFirst fills and FindNext advances until an error code ends the loop. The
 * fixture's C: holds ordinary, read-only and hidden entries and directories, so one listing shows
 * how each kind is filtered.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos_fixture.h"

namespace {

using dostest::DosFixture;
namespace fs = std::filesystem;

// The host has no DOS attributes, so they are derived: a name with a leading dot is hidden, and a
// file without write permission is read-only.
struct DosSearch : DosFixture {
  void SetUp() override {
    DosFixture::SetUp();
    Put(c / "log_data", "capture");
    Put(c / "wave.hl0", "src");
    Put(c / "B.HL0", "b");
    Put(c / "wave.hlp", std::string(219, 'x'));
    Put(c / ".profile", "hidden");
    Put(c / "locked.txt", "ro");
    MakeReadOnly(c / "locked.txt");
    Put(c / "Help" / "Inner.txt", "1");
    fs::create_directories(c / ".git");
  }
  // "NAME:attr" for every entry found, in order.
  std::vector<std::string> Search(const std::string& mask, uint8_t attr) {
    std::vector<std::string> out;
    pc::dos::SearchRec rec;
    for (int e = dos->FindFirst(mask, attr, rec); e == 0; e = dos->FindNext(rec)) {
      char a[8];
      // The attribute is printed as two hex digits made of bits: 01h read-only, 02h hidden, 10h
      // directory, 20h archive. LOCKED.TXT:21 is therefore an archive file that is read-only, and
      // GIT~1:12 a hidden directory.
      std::snprintf(a, sizeof a, "%02X", rec.attr);
      out.push_back(rec.name + ":" + a);
    }
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(DosSearch, MasksAndAttributeMasks) {
  const struct {
    const char* mask;
    uint8_t attr;
    Names want;
  } cases[] = {
      {"*.", 0x00, {"LOG_DATA:20"}},
      {"*.*", 0x00, {"B.HL0:20", "LOCKED.TXT:21", "LOG_DATA:20", "WAVE.HL0:20", "WAVE.HLP:20"}},
      {"*.hl0", 0x00, {"B.HL0:20", "WAVE.HL0:20"}},
      {"C:\\*.HL?", 0x00, {"B.HL0:20", "WAVE.HL0:20", "WAVE.HLP:20"}},
      // Directories come only when asked for, and with them the normal files.
      {"*.*",
       0x10,
       {"B.HL0:20", "HELP:10", "LOCKED.TXT:21", "LOG_DATA:20", "WAVE.HL0:20", "WAVE.HLP:20"}},
      // Hidden entries (host dot-names) only with 02h.
      {"*.*",
       0x12,
       {"B.HL0:20", "GIT~1:12", "HELP:10", "LOCKED.TXT:21", "LOG_DATA:20", "PROFIL~1:22",
        "WAVE.HL0:20", "WAVE.HLP:20"}},
      // The help compiler's file mask 25h: files, never directories or hidden ones.
      {"*.*", 0x25, {"B.HL0:20", "LOCKED.TXT:21", "LOG_DATA:20", "WAVE.HL0:20", "WAVE.HLP:20"}},
      {"*", 0x3F, {"GIT~1:12", "HELP:10", "LOG_DATA:20", "PROFIL~1:22"}},
      {"*.*", 0x08, {}},  // no volume labels
      {"WAVE.HLP", 0x00, {"WAVE.HLP:20"}},
      {"wave.hlp   ", 0x00, {"WAVE.HLP:20"}},
      {"HELP", 0x00, {}},
      {"*.XYZ", 0x3F, {}},
      {"HELP\\*.*", 0x3F, {".:10", "..:10", "INNER.TXT:20"}},
      {"HELP\\*.", 0x10, {".:10", "..:10"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.mask) + " attr " + std::to_string(k.attr));
    EXPECT_EQ(Search(k.mask, k.attr), k.want);
  }
}

TEST_F(DosSearch, ResultsCarrySizeDateAndTime) {
  struct timespec times[2] = {};
  struct tm tm = {};
  tm.tm_year = 1994 - 1900;
  tm.tm_mon = 6;  // July
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  // Lets mktime find out whether summer time applies, so that the local time read back is 13:45 in
  // any time zone.
  tm.tm_isdst = -1;
  times[0].tv_sec = times[1].tv_sec = mktime(&tm);
  ASSERT_EQ(utimensat(AT_FDCWD, (c / "wave.hlp").c_str(), times, 0), 0);
  pc::dos::SearchRec rec;
  ASSERT_EQ(dos->FindFirst("WAVE.HLP", 0, rec), 0);
  EXPECT_EQ(rec.size, 219u);
  // The year counts from 1980, so 1994 is stored as 14; the month takes the next four bits and the
  // day the low five.
  EXPECT_EQ(rec.date, (14 << 9) | (7 << 5) | 15);
  // Seconds are stored in steps of two: 31 becomes 15, and the odd second is lost.
  EXPECT_EQ(rec.time, (13 << 11) | (45 << 5) | 15);
  // The mask names a single file, so the next step ends with 18, no more files.
  EXPECT_EQ(dos->FindNext(rec), 18);
  int h = -1;
  uint16_t time = 0, date = 0;
  ASSERT_EQ(dos->Open("WAVE.HLP", pc::Dos::Access::Read, h), 0);
  ASSERT_EQ(dos->GetFileTime(h, time, date), 0);
  EXPECT_EQ(time, rec.time);
  EXPECT_EQ(date, rec.date);
  dos->Close(h);
}

TEST_F(DosSearch, FailuresAndEmptyResults) {
  pc::dos::SearchRec rec;
  EXPECT_EQ(dos->FindFirst("*.XYZ", 0x3F, rec), 18);
  // A missing directory or drive gives 3, path not found, while a valid directory without a match
  // gives 18.
  EXPECT_EQ(dos->FindFirst("NODIR\\*.*", 0x3F, rec), 3);
  EXPECT_EQ(dos->FindFirst("Q:\\*.*", 0x3F, rec), 3);
  EXPECT_EQ(dos->FindFirst("SUB      <DIR>", 0x3F, rec), 3);
  EXPECT_EQ(dos->FindFirst("D:\\*.*", 0x3F, rec), 18);  // an empty root: no "." or ".."
}

TEST_F(DosSearch, EveryListedNameOpens) {
  Put(c / "a very long name.text", "long");
  Put(c / "README.txt", "one");
  Put(c / "readme.TXT", "two");
  pc::dos::SearchRec rec;
  int found = 0;
  for (int e = dos->FindFirst("*.*", 0x27, rec); e == 0; e = dos->FindNext(rec)) {
    SCOPED_TRACE(rec.name);
    std::string got;
    EXPECT_EQ(ReadAll(rec.name, got), 0);
    EXPECT_EQ(got.size(), rec.size);
    ++found;
  }
  // Six files from the fixture, .profile among them because 27h includes the hidden bit, plus the
  // three added here. Directories stay out since 10h is not set.
  EXPECT_EQ(found, 9);
}

}  // namespace
