#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos/names.h"

namespace {

using namespace pc::dos;

TEST(DosNames, HostNamesGetDosNamesAndStableAliases) {
  const struct {
    std::vector<std::string> hosts;
    std::vector<std::pair<std::string, std::string>> want;  // host -> DOS name
  } cases[] = {
      {{"readme.txt", "Data.Dat", "A"},
       {{"readme.txt", "README.TXT"}, {"A", "A"}, {"Data.Dat", "DATA.DAT"}}},
      {{"longfilename.txt"}, {{"longfilename.txt", "LONGFI~1.TXT"}}},
      {{"longfilename1.txt", "longfilename2.txt"},
       {{"longfilename1.txt", "LONGFI~1.TXT"}, {"longfilename2.txt", "LONGFI~2.TXT"}}},
      // A clash of case: the upper-case spelling sorts first and keeps the plain name.
      {{"readme.txt", "README.TXT"},
       {{"README.TXT", "README.TXT"}, {"readme.txt", "README~1.TXT"}}},
      {{"my file.txt"}, {{"my file.txt", "MYFILE~1.TXT"}}},
      {{"archive.tar.gz"}, {{"archive.tar.gz", "ARCHIV~1.GZ"}}},
      {{".bashrc", ".config.json"}, {{".bashrc", "BASHRC~1"}, {".config.json", "CONFIG~1.JSO"}}},
      {{"a+b.txt", "x.html"}, {{"a+b.txt", "A_B~1.TXT"}, {"x.html", "X~1.HTM"}}},
      // A host file literally called like an alias keeps its name; the alias moves on.
      {{"longna~1.txt", "longnamefile.txt"},
       {{"longna~1.txt", "LONGNA~1.TXT"}, {"longnamefile.txt", "LONGNA~2.TXT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.hosts));
    DirNames names;
    RefreshNames(names, c.hosts);
    // Each pair is looked up both ways, so an alias that is handed out but cannot be traced back
    // to its host file fails: LONGFI~2.TXT has to lead to longfilename2.txt and not to
    // longfilename1.txt.
    for (const auto& [host, dos] : c.want) {
      EXPECT_EQ(names.dos_of_host[host], dos) << host;
      EXPECT_EQ(names.host_of_dos[dos], host) << dos;
    }
  }
}

// One DirNames lives through three refreshes. Numbering afresh in sorted order would give ~1 to
// longfilename_a.txt, so the second refresh shows that names already given out come first.
TEST(DosNames, AliasesStayWhenTheDirectoryChanges) {
  DirNames names;
  RefreshNames(names, {"longfilename_b.txt"});
  ASSERT_EQ(names.dos_of_host["longfilename_b.txt"], "LONGFI~1.TXT");
  // A new file that sorts before it must not take its alias; a vanished one frees its names.
  RefreshNames(names, {"longfilename_a.txt", "longfilename_b.txt"});
  EXPECT_EQ(names.dos_of_host["longfilename_b.txt"], "LONGFI~1.TXT");
  EXPECT_EQ(names.dos_of_host["longfilename_a.txt"], "LONGFI~2.TXT");
  RefreshNames(names, {"longfilename_a.txt"});
  EXPECT_EQ(names.host_of_dos.count("LONGFI~1.TXT"), 0u);
  // The number 1 is free again by now, yet the surviving file keeps ~2: a program may still hold
  // that name.
  EXPECT_EQ(names.dos_of_host["longfilename_a.txt"], "LONGFI~2.TXT");
}

TEST(DosNames, WrittenNamesBecomeDosNames) {
  const struct {
    const char* written;
    bool ok;
    const char* want;
  } cases[] = {
      {"log_data", true, "log_data"},
      {"WAVE.hlp", true, "WAVE.hlp"},
      {"A.B         ", true, "A.B"},
      {"verylongname.text", true, "verylong.tex"},
      {"NAME.", true, "NAME"},
      {"..", true, ".."},
      {"a.b.c", false, ""},
      {"my file", false, ""},
      {"", false, ""},
      {".ext", false, ""},
      {"a*.txt", false, ""},
      {"x<y", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string out;
    EXPECT_EQ(ToDosName(c.written, out), c.ok);
    if (c.ok) {
      // The wanted text counts only for accepted names; what a refused name leaves in the output
      // is not checked.
      EXPECT_EQ(out, c.want);
    }
  }
  std::string out;
  // The last argument lets wildcards through. Without it a star makes the name invalid, as the
  // a*.txt row shows.
  EXPECT_TRUE(ToDosName("*.hl0", out, true));
  EXPECT_EQ(out, "*.hl0");
}

TEST(DosNames, MasksMatchAsDosMatches) {
  const struct {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.", "LOG_DATA", true},       {"*.", "WAVE.HLP", false},       {"*.", "..", true},
      {"*.*", "LOG_DATA", true},      {"*.*", "WAVE.HLP", true},       {"*.*", ".", true},
      {"*.HL0", "WAVE.HL0", true},    {"*.HL0", "WAVE.HLP", false},    {"*.HL0", "WAVE", false},
      {"A?.TXT", "AB.TXT", true},     {"A?.TXT", "A.TXT", true},       {"A?.TXT", "ABC.TXT", false},
      {"W*E.HLP", "WXYZ.HLP", true},  // DOS ignores what follows a star
      {"WAVE.HLP", "WAVE.HLP", true}, {"WAVE.HLP", "WAVE.HL0", false}, {"*", "WAVE.HLP", false},
      {"????????.???", "A.B", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " vs " + c.name);
    // A question mark also accepts the place after the end of a shorter name, so A?.TXT takes
    // A.TXT and AB.TXT but not ABC.TXT. A mask without a dot asks for an empty extension, which is
    // why * misses WAVE.HLP.
    EXPECT_EQ(MatchFcb(FcbForm(c.mask), FcbForm(c.name)), c.match);
  }
}

}  // namespace
