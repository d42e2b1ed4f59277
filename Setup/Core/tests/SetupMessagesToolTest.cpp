// The setupmessages tool as translators and CI run it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error
};

ToolRun runTool(const std::string& args) {
  ToolRun r;
  FILE* p = popen((std::string(SETUPMESSAGES_PATH) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(SetupMessagesToolTest, PrintsTextsOfALanguageByIndexOrTableName) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  } cases[] = {
      {"5 282 61", 0, "282 \"확인\"\n61 \"취소\"\n"},
      {"german 689", 0, "689 \"Verwaltungsdienst\"\n"},
      {"Chinese-PRC 3017", 0, "3017 \"无法继续安装此版本。\\r\\n请先卸载本产品的现有版本。\"\n"},
      {"18 3007", 0, "3007 \"Execute \\\"\\\\bin\\\\Uninstall.exe\\\" to uninstall manually.\"\n"},  // Finnish: English
      {"0 2985", 0, "2985 \"\"\n"},
      {"20 282", 2, "setupmessages: no language or table \"20\"\n"},
      {"klingon", 2, "setupmessages: no language or table \"klingon\"\n"},
      {"0 3944", 2, "setupmessages: no message \"3944\" (messages are 0 to 3943)\n"},
      {"0 x", 2, "setupmessages: no message \"x\" (messages are 0 to 3943)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }

  const ToolRun all = runTool("0");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out.rfind("18 \"Notice\"\n", 0), 0u) << "messages with text, in number order";
  EXPECT_NE(all.out.find("\n3943 \"Please start programs manually.\"\n"), std::string::npos);
  EXPECT_EQ(runTool("").status, 2);
  EXPECT_EQ(runTool("--check a b").status, 2);
}

TEST(SetupMessagesToolTest, CheckNamesEveryProblemOfTheCatalogueFiles) {
  const ToolRun compiled = runTool("--check");
  EXPECT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_EQ(compiled.out, "the compiled catalogue: 17 tables checked, no problems\n");

  // A copy of the catalogue files with a translator's mistakes in three of them.
  const fs::path folder = fs::temp_directory_path() / ("setupmessages-test-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::copy(MESSAGES_FOLDER, folder);
  const auto edit = [&](const char* file, const std::string& from, const std::string& to) {
    std::ifstream in(folder / file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(folder / file, std::ios::binary | std::ios::trunc) << text;
  };
  edit("german.txt", "von \\\"%s\\\" nach", "von nach");
  edit("french.txt", "3046 \"Échec de l'installation.\"\n", "");
  edit("italian.txt", "3001 \"Cartella:\"", "3001 \"Cartella:\\t\"");
  const ToolRun run = runTool("--check " + folder.string());
  fs::remove_all(folder);

  EXPECT_EQ(run.status, 1) << run.out;
  for (const char* expected : {
           "italian.txt:48: unknown escape \\t\n",
           "German 3045: directives and line breaks %s \\r\\n, English has %s %s \\r\\n\n",
           "French 3046: not translated (a line \"3046 @english\" keeps the English text)\n",
           "Italian 3001: not translated",  // the bad line is dropped, so English stands in
           "4 problems in ",
       }) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\nin\n" << run.out;
  }
}

}  // namespace
