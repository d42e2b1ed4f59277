// The setupmessages tool as translators and CI run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ZorlaTesting/ToolFixture.h"

namespace {

namespace fs = std::filesystem;

// tool runs the built SETUPMESSAGES_PATH with the given arguments and returns its exit code,
// standard output and standard error.
class SetupMessagesToolTest : public win32::testing::ToolFixture {
 protected:
  win32::testing::ToolRun tool(const std::vector<std::string>& args) { return run(SETUPMESSAGES_PATH, args); }
};

// The first operand is a language index or a table name, and each further operand is a message
// number, printed as number and escaped text. Language 18 prints the English text, and an empty
// message still prints with "".
TEST_F(SetupMessagesToolTest, PrintsTextsOfALanguageByIndexOrTableName) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {{"5", "282", "61"}, 0, "282 \"확인\"\n61 \"취소\"\n", ""},
      {{"german", "689"}, 0, "689 \"Verwaltungsdienst\"\n", ""},
      {{"Chinese-PRC", "3017"}, 0, "3017 \"无法继续安装此版本。\\r\\n请先卸载本产品的现有版本。\"\n", ""},
      // Finnish has no table of its own.
      {{"18", "3007"}, 0, "3007 \"Execute \\\"\\\\bin\\\\Uninstall.exe\\\" to uninstall manually.\"\n", ""},
      {{"0", "2985"}, 0, "2985 \"\"\n", ""},
      {{"20", "282"}, 2, "", "setupmessages: no language or table \"20\"\n"},
      {{"klingon"}, 2, "", "setupmessages: no language or table \"klingon\"\n"},
      {{"0", "3944"}, 2, "", "setupmessages: no message \"3944\" (messages are 0 to 3943)\n"},
      {{"0", "x"}, 2, "", "setupmessages: no message \"x\" (messages are 0 to 3943)\n"},
  };
  for (const Case& c : cases) {
    const win32::testing::ToolRun r = tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }

  // With only a language given, every message that has text is printed in number order: the first
  // is 18, and 3943 appears.
  const win32::testing::ToolRun all = tool({"0"});
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out.rfind("18 \"Notice\"\n", 0), 0u) << "messages with text, in number order";
  EXPECT_NE(all.out.find("\n3943 \"Please start programs manually.\"\n"), std::string::npos);
  // Status 2 marks command line misuse: no operand at all, or --check with two folders.
  EXPECT_EQ(tool({}).exitCode, 2);
  EXPECT_EQ(tool({"--check", "a", "b"}).exitCode, 2);
}

TEST_F(SetupMessagesToolTest, CheckNamesEveryProblemOfTheCatalogueFiles) {
  // Without a folder, --check checks the tables compiled into the tool.
  const win32::testing::ToolRun compiled = tool({"--check"});
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out;
  EXPECT_EQ(compiled.out, "the compiled catalogue: 17 tables checked, no problems\n");

  // A copy of the catalogue files with a translator's mistakes in three of them.
  const std::string folder = root_ + "/messages";
  // The copy lives under root_, so the edits below leave MESSAGES_FOLDER untouched.
  fs::copy(MESSAGES_FOLDER, folder);
  // Replaces the first occurrence only; ASSERT_NE leaves just the lambda, so a missing piece is
  // reported while the test goes on.
  const auto edit = [&](const char* file, const std::string& from, const std::string& to) {
    std::string text = readFile(folder + "/" + file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    writeFile(folder + "/" + file, text.replace(at, from.size(), to));
  };
  // Dropping one %s from German 3045 makes its directives differ from the English ones.
  edit("german.txt", "von \\\"%s\\\" nach", "von nach");
  edit("french.txt", "3046 \"Échec de l'installation.\"\n", "");
  // \t is not a known escape, so the Italian line fails to parse and is dropped, which also makes
  // 3001 untranslated: four problems in all.
  edit("italian.txt", "3001 \"Cartella:\"", "3001 \"Cartella:\\t\"");
  const win32::testing::ToolRun r = tool({"--check", folder});

  // Status 1 means problems were found in the catalogue, as opposed to 2 for misuse.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  for (const std::string& expected : {
           folder + "/italian.txt:48: unknown escape \\t\n",
           std::string("German 3045: directives and line breaks %s \\r\\n, English has %s %s \\r\\n\n"),
           std::string("French 3046: not translated (a line \"3046 @english\" keeps the English text)\n"),
           std::string("Italian 3001: not translated"),  // the bad line is dropped, so English stands in
           std::string("4 problems in "),
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\nin\n" << r.out;
  }
}

// Bad command lines and damaged catalogue files: the documented status and a
// message that names the input and what is wrong with it.
TEST_F(SetupMessagesToolTest, BadInputIsNamedWithItsReason) {
  // Every help spelling exits 0 and prints the usage text on standard output.
  for (const char* option : {"--help", "-h", "/?"}) {
    const win32::testing::ToolRun r = tool({option});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.out.rfind("usage: setupmessages LANG", 0), 0u) << option << ": " << r.out;
  }
  const win32::testing::ToolRun version = tool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "setupmessages " ZORLA_VERSION "\n");

  // A copy of the catalogue files per row, with one file spoilt as the row says.
  const auto spoilt = [&](const std::string& folderName, const std::function<void(const std::string&)>& spoil) {
    const std::string folder = root_ + "/" + folderName;
    fs::copy(MESSAGES_FOLDER, folder);
    spoil(folder + "/german.txt");
    return folder;
  };
  const std::string german = readFile(std::string(MESSAGES_FOLDER) + "/german.txt");
  // quote is the position of the blank before 3045's opening quote; cutting at quote + 6 keeps the
  // opening quote and four characters of text, so the file ends inside that text.
  const std::size_t quote = german.find(" \"", german.find("\n3045 "));
  ASSERT_NE(quote, std::string::npos);
  // A plain file, for the "not a folder" case.
  writeFile(root_ + "/a-file", "x");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // a piece of standard output or standard error
  };
  // The "cut" row expects the line of 3045: the newlines before quote, plus one.
  const Case cases[] = {
      {{}, 2, "setupmessages: no language or command given\nusage: setupmessages"},
      {{"--bogus"}, 2, "setupmessages: unknown option --bogus\nusage: setupmessages"},
      {{"--list", "german"}, 2, "setupmessages: --list takes no operand\n"},
      {{"--check", root_ + "/none"}, 1, root_ + "/none: cannot be read (No such file or directory)\n1 problem in "},
      {{"--check", root_ + "/a-file"}, 1, root_ + "/a-file: not a folder\n"},
      {{"--check", spoilt("empty", [&](const std::string& f) { writeFile(f, ""); })}, 1,
       "/german.txt: the file is empty\n"},
      {{"--check", spoilt("folder", [&](const std::string& f) { fs::remove(f), fs::create_directory(f); })}, 1,
       "/german.txt: cannot be read (Is a directory)\n"},
      {{"--check", spoilt("cut", [&](const std::string& f) { writeFile(f, german.substr(0, quote + 6)); })}, 1,
       "/german.txt:" + std::to_string(std::count(german.begin(), german.begin() + static_cast<long>(quote), '\n') + 1) +
           ": the text has no closing quote\n"},
      {{"--check", spoilt("garbage", [&](const std::string& f) { writeFile(f, "\x7f" "ELF\x02\x01\x01\n\xff\xfe\n"); })},
       1, "/german.txt:1: "},
      {{"--check", spoilt("huge", [&](const std::string& f) { writeFile(f, german + "99999999999999999999 \"x\"\n"); })},
       1, ": message number above 3943\n"},
      {{"--check", spoilt("my \"odd\" 'copy' ", [&](const std::string& f) { writeFile(f, ""); })}, 1,
       root_ + "/my \"odd\" 'copy' /german.txt: the file is empty\n"},
  };
  for (const Case& c : cases) {
    // The trace labels a failure with the row's last argument, which is usually the folder.
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args.back());
    const win32::testing::ToolRun r = tool(c.args);
    EXPECT_EQ(r.exitCode, c.status);
    // The message may appear on either output, so both are searched together.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
  }

}

TEST_F(SetupMessagesToolTest, AnUnreadableCatalogueFileIsNamedWithItsReason) {
  // Root ignores file permissions, so chmod 0 would not make the file unreadable.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: an unreadable file cannot be made";
  const std::string locked = root_ + "/locked";
  fs::copy(MESSAGES_FOLDER, locked);
  ::chmod((locked + "/german.txt").c_str(), 0);
  const win32::testing::ToolRun r = tool({"--check", locked});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find(locked + "/german.txt: cannot be read (Permission denied)\n"), std::string::npos) << r.out;
}

}  // namespace
