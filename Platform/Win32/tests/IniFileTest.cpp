// The INI document: parsing, keeping the text as read, and changing values in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PlatformWin32/IniFile.h"

namespace win32 {
namespace {

// Section and key lookups ignore case, keys before any header belong to the section named by the
// empty string, and names and values are trimmed. Lines starting with ; or # are comments, and a
// line with no = is not a key. keys() returns keys in file order, spelt as written.
TEST(IniFileTest, ParsesSectionsKeysAndComments) {
  IniFile ini;
  ini.parse("; comment\nglobal = 1\n[Drives]\n  C  =  drive_c  \n# other comment\nD=d\nnot a key\n[System]\nVersion = 10.0\n");
  EXPECT_EQ(ini.get("", "global").value_or(""), "1");
  EXPECT_EQ(ini.get("drives", "c").value_or(""), "drive_c");
  EXPECT_EQ(ini.get("DRIVES", "d").value_or(""), "d");
  EXPECT_EQ(ini.get("system", "VERSION").value_or(""), "10.0");
  EXPECT_FALSE(ini.get("drives", "version"));
  EXPECT_FALSE(ini.get("drives", "not a key"));
  EXPECT_EQ(ini.keys("drives"), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(ini.keys("missing").empty());
  EXPECT_TRUE(ini.hasSection("drives"));
  EXPECT_TRUE(ini.hasSection("System"));
  EXPECT_FALSE(ini.hasSection("missing"));
}

// Inline comments are off by default, so a ; stays part of the value. Once they are turned on,
// only a ; after a space or tab starts a comment, so "a;b" keeps its ;. Here strayLines gives 7
// and 8: the line without = and the header missing its ].
TEST(IniFileTest, InlineCommentsWhenAskedForAndTheLinesOfKeys) {
  const std::string text =
      "[drives]\nC = drive_c   ; relative to the machine folder\nD = a;b ; only after a blank\nE = x;y\n"
      "[system]\nuser = alice\t; default: the host user\nstray line\n[broken\n";
  IniFile plain;
  plain.parse(text);
  EXPECT_EQ(plain.get("drives", "C").value_or(""), "drive_c   ; relative to the machine folder");
  IniFile ini;
  ini.setInlineComments(true);
  ini.parse(text);
  EXPECT_EQ(ini.get("drives", "C").value_or(""), "drive_c");
  EXPECT_EQ(ini.get("drives", "D").value_or(""), "a;b");
  EXPECT_EQ(ini.get("drives", "E").value_or(""), "x;y");
  EXPECT_EQ(ini.get("system", "user").value_or(""), "alice");
  // lineOf counts lines from 1 and returns 0 for a missing key.
  EXPECT_EQ(ini.lineOf("system", "USER"), 6);
  EXPECT_EQ(ini.lineOf("system", "missing"), 0);
  EXPECT_EQ(ini.strayLines(), (std::vector<int>{7, 8}));
  // Setting a value keeps its comment.
  ini.set("drives", "C", "disk_c");
  // The three spaces before the ; are kept, and only the value text is swapped.
  EXPECT_NE(ini.text().find("C = disk_c   ; relative to the machine folder\n"), std::string::npos) << ini.text();
}

// When nothing was set, text() returns the lines exactly as read, including blank lines,
// indentation and the spacing around =.
TEST(IniFileTest, TextRoundTripsUnchanged) {
  const std::string text = "; header comment\n\n[a]\nx = 1\n  ; indented\ny=2\n\n[b]\nz =  3\n";
  IniFile ini;
  ini.parse(text);
  EXPECT_EQ(ini.text(), text);
}

// Without inline comments, "old ; not a comment" is the whole value, so set replaces all of it.
// The key's spelling, the missing spaces around = and the comment line below all stay.
TEST(IniFileTest, SetReplacesInPlaceKeepingStyle) {
  IniFile ini;
  ini.parse("[a]\nKey=old ; not a comment\n; keep me\nOther = x\n");
  ini.set("A", "key", "new");
  ini.set("a", "other", "y");
  EXPECT_EQ(ini.text(), "[a]\nKey=new\n; keep me\nOther = y\n");
  EXPECT_EQ(ini.get("a", "KEY").value_or(""), "new");
}

// A new key goes right after the section's last key, ahead of any blank lines and comments that
// lead into the next section, and is written as "key = value".
TEST(IniFileTest, SetAddsKeysAfterTheLastKeyOfTheSection) {
  IniFile ini;
  ini.parse("[drives]\nC = drive_c\n\n; system settings\n[system]\nuser = me\n");
  ini.set("drives", "D", "drive_d");
  ini.set("system", "version", "10.0");
  EXPECT_EQ(ini.text(),
            "[drives]\nC = drive_c\nD = drive_d\n\n; system settings\n[system]\nuser = me\nversion = 10.0\n");
}

// A missing named section is appended at the end, after a blank line if the file already has text.
// A key for the empty-named section goes at the very top, before the first header.
TEST(IniFileTest, SetAddsMissingSectionAtTheEnd) {
  IniFile ini;
  ini.parse("[a]\nx = 1\n");
  ini.set("b", "y", "2");
  EXPECT_EQ(ini.text(), "[a]\nx = 1\n\n[b]\ny = 2\n");
  IniFile empty;
  empty.set("drives", "C", "drive_c");
  EXPECT_EQ(empty.text(), "[drives]\nC = drive_c\n");
  empty.set("", "top", "1");
  EXPECT_EQ(empty.text(), "top = 1\n[drives]\nC = drive_c\n");
}

// When a section has no keys yet, the new key goes directly under its header, above the comment.
TEST(IniFileTest, SetIntoHeaderOnlySection) {
  IniFile ini;
  ini.parse("[a]\n; only a comment\n[b]\n");
  ini.set("a", "k", "v");
  EXPECT_EQ(ini.text(), "[a]\nk = v\n; only a comment\n[b]\n");
}

// Line breaks in a value must not produce new lines on save. Reading the text back finds no [evil]
// section and only one key in a.
TEST(IniFileTest, LineBreaksInValuesCannotBreakTheFile) {
  IniFile ini;
  ini.set("a", "k", "one\ntwo\r\n[evil]");
  IniFile again;
  again.parse(ini.text());
  EXPECT_FALSE(again.hasSection("evil"));
  EXPECT_EQ(again.keys("a").size(), 1u);
}

// A lone CR does not end a line. get turns it into a space and trims it at the ends of names and
// values, while text() keeps the bytes. A value read this way, passed through set and parsed
// again, must compare equal.
TEST(IniFileTest, ACarriageReturnInsideALineReadsAsSetStoresIt) {
  struct Case {
    std::string text, section, key, value;
  };
  const Case cases[] = {
      {"[a]\nk = one\rtwo\n", "a", "k", "one two"},
      {"[a]\nk = one\rtwo", "a", "k", "one two"},
      {"[a]\r\nk = one\r\r\n", "a", "k", "one"},
      {"[a]\nk\r = x\rX\r\n", "a", "k", "x X"},
      {"[a\rb]\nk = v\n", "a b", "k", "v"},
  };
  for (const Case& c : cases) {
    IniFile read;
    read.parse(c.text);
    EXPECT_EQ(read.get(c.section, c.key).value_or("<none>"), c.value) << c.text;
    // text() adds a final LF only when the input did not end with one.
    EXPECT_EQ(read.text(), c.text.back() == '\n' ? c.text : c.text + "\n") << "the text itself is kept";
    // What was read, stored again, reads back the same.
    IniFile written;
    written.set(c.section, c.key, *read.get(c.section, c.key));
    IniFile again;
    again.parse(written.text());
    EXPECT_EQ(again.get(c.section, c.key), read.get(c.section, c.key)) << c.text;
  }
}

// The BOM and the CRLF line ends survive parse and text(), and lines added by set also end in
// CRLF.
TEST(IniFileTest, CrlfAndBomArePreserved) {
  const std::string text = "\xEF\xBB\xBFkey = 1\r\n[s]\r\nx = 2\r\n";
  IniFile ini;
  ini.parse(text);
  EXPECT_EQ(ini.get("", "key").value_or(""), "1");
  EXPECT_EQ(ini.get("s", "x").value_or(""), "2");
  EXPECT_EQ(ini.text(), text);
  ini.set("", "key", "9");
  ini.set("s", "y", "3");
  EXPECT_EQ(ini.text(), "\xEF\xBB\xBFkey = 9\r\n[s]\r\nx = 2\r\ny = 3\r\n");
}

// Sections whose names differ only in case act as one. get returns the first k, and keys lists
// each name once with its first spelling. remove deletes every k line under both headers and
// returns false once none is left.
TEST(IniFileTest, DuplicatesAndRemove) {
  IniFile ini;
  ini.parse("[a]\nk = first\nK = second\n[A]\nk = third\nother = 1\n");
  EXPECT_EQ(ini.get("a", "k").value_or(""), "first");
  EXPECT_EQ(ini.keys("a"), (std::vector<std::string>{"k", "other"}));
  EXPECT_TRUE(ini.remove("A", "K"));
  EXPECT_FALSE(ini.get("a", "k"));
  EXPECT_FALSE(ini.remove("a", "k"));
  EXPECT_EQ(ini.text(), "[a]\n[A]\nother = 1\n");
}

TEST(IniFileTest, LoadAndSave) {
  // mkdtemp replaces the XXXXXX in tmpl's own buffer, so tmpl becomes the new folder's path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zorla-ini-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/test.ini";

  IniFile missing;
  // A missing file loads as success with empty text.
  EXPECT_TRUE(missing.load(path));
  EXPECT_EQ(missing.text(), "");

  IniFile ini;
  ini.set("drives", "C", "drive_c");
  ASSERT_TRUE(ini.save(path));
  ::chmod(path.c_str(), 0640);
  ini.set("drives", "D", "drive_d");
  ASSERT_TRUE(ini.save(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode of the file replaced is kept

  IniFile loaded;
  ASSERT_TRUE(loaded.load(path));
  EXPECT_EQ(loaded.get("drives", "d").value_or(""), "drive_d");
  EXPECT_EQ(loaded.text(), ini.text());

  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmpl)) {
    (void)entry;
    ++files;
  }
  // The saved file must be the only entry left in the folder.
  EXPECT_EQ(files, 1);

  // save fails when the target folder does not exist.
  EXPECT_FALSE(ini.save(tmpl + "/missing/test.ini"));
  IniFile unreadable;
  EXPECT_FALSE(unreadable.load(tmpl));  // a folder is not a file
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace win32
