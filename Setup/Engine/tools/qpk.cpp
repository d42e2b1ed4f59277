// qpk: packs a folder into a package file, and lists, checks and unpacks
// package files as the installer does. Exit status: 0 done, 1 the package or
// folder failed (the message on standard error names the package, the entry
// and the reason), 2 a bad command line.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageReader.h"
#include "SetupEngine/PackageWriter.h"

namespace {

constexpr const char* Usage =
    "usage: qpk pack [--level N] [--threads N] SRC_DIR OUT.qpk\n"
    "       qpk list [--json] PKG\n"
    "       qpk unpack [--progress] [--threads N] PKG DEST_DIR\n"
    "       qpk verify [--threads N] PKG\n"
    "       qpk --help | --version\n"
    "\n"
    "  pack    writes every file below SRC_DIR into the package OUT.qpk\n"
    "          (--level 0-12, default 6; --threads: compressing threads, 0 = none)\n"
    "  list    prints each entry's kind, size, chunk count and path (--json: one\n"
    "          JSON object for scripts); inflates every chunk to count them\n"
    "  unpack  unpacks PKG into DEST_DIR/<name of PKG without .qpk>, as the\n"
    "          installer does (--progress: a progress bar on a terminal)\n"
    "  verify  reads and inflates everything, writes nothing\n"
    "\n"
    "Exit status: 0 success, 1 failure (the reason on standard error), 2 bad command line.\n";

// Writes the problem and then the whole usage text to standard error, and returns 2, the exit
// status for a bad command line.
int usageError(const std::string& problem) {
  std::fprintf(stderr, "qpk: %s\n%s", problem.c_str(), Usage);
  return 2;
}

// Only the message goes to standard error, without the usage; returns 1, the status for a package
// or folder that failed.
int failure(const std::string& message) {
  std::fprintf(stderr, "qpk: %s\n", message.c_str());
  return 1;
}

// A level or threads of -1 means the option was not given, so pack keeps the PackOptions default
// for it and unpackOrVerify leaves the reader's thread count unchanged.
struct CommandLine {
  std::vector<std::string> positional;
  bool json = false;
  bool progress = false;
  long level = -1;
  long threads = -1;
};

// strtol in base 10 must use up the whole text and land in [low, high]; value is written only on
// success. For example "7x" stops at 'x' and fails, and an overflow gives LONG_MAX, which is above
// high.
bool parseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < low || n > high) return false;
  value = n;
  return true;
}

// Parses the options a command takes; false with the problem.
bool parse(const std::vector<std::string>& args, std::string_view allowed, CommandLine& line, std::string& problem) {
  // Starts at 1 because args[0] is the command. Any argument without a leading "--", "-x" or "-"
  // included, counts as an operand.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      line.positional.push_back(a);
      continue;
    }
    // allowed lists the options, each followed by a blank, so searching with the blank added
    // matches whole names only: "--lev" is rejected although "--level " contains it. A repeated
    // option is accepted, and the last value wins.
    if (allowed.find(a + " ") == std::string_view::npos) {
      problem = "unknown option " + a + " for " + args[0];
      return false;
    }
    if (a == "--json") {
      line.json = true;
    } else if (a == "--progress") {
      line.progress = true;
    } else {
      // Every allowed option other than --json and --progress takes a number: --level from 0 to
      // 12, --threads from 0 to 256.
      long* target = a == "--level" ? &line.level : &line.threads;
      const long high = a == "--level" ? 12 : 256;
      // An option at the end with no number after it fails here. Otherwise ++i below consumes the
      // number, so it is not also taken as an operand.
      if (i + 1 == args.size() || !parseNumber(args[i + 1], 0, high, *target)) {
        problem = a + " needs a number from 0 to " + std::to_string(high);
        return false;
      }
      ++i;
    }
  }
  return true;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The package's name: its file name without ".qpk".
std::string packageName(const std::string& path) {
  // Keeps what follows the last '/' or '\', so "C:\pkgs/App.QPK" gives "App.QPK".
  std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  // The extension is compared in ASCII lower case, so "App.QPK" becomes "App". A name of exactly
  // ".qpk" is kept whole, because it is not longer than 4.
  if (name.size() > 4) {
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (tail == ".qpk") name.resize(name.size() - 4);
  }
  return name;
}

// Operand 0 is the source folder and operand 1 the output package; any error is prefixed with the
// output path.
int pack(const CommandLine& line) {
  setup::PackOptions options;
  if (line.level >= 0) options.level = static_cast<int>(line.level);
  if (line.threads >= 0) options.threads = static_cast<unsigned>(line.threads);
  std::string error;
  if (!setup::packFolder(win32::widen(line.positional[0]), win32::widen(line.positional[1]), &error, options)) {
    return failure(line.positional[1] + ": " + error);
  }
  return 0;
}

int list(const CommandLine& line) {
  const std::string& path = line.positional[0];
  const std::u16string package = win32::widen(path);
  setup::PackageReader reader;
  std::vector<setup::PackageEntry> entries;
  // A failure in open or in list is reported through the reader's error, which names the package.
  if (!reader.open(package) || !reader.list(entries)) return failure(reader.error().message(package));
  if (!line.json) {
    std::printf("%4s %12s %8s  %s\n", "KIND", "SIZE", "CHUNKS", "PATH");
    for (const auto& e : entries) {
      std::printf("%4d %12" PRIu32 " %8" PRIu32 "  %s\n", e.kind, e.size, e.chunks, win32::narrow(e.path).c_str());
    }
    return 0;
  }
  const setup::PackageHeader& h = reader.header();
  // The header fields are printed as plain numbers, and only the package path needs escaping.
  std::printf("{\"package\":%s,\"header\":{\"values\":[%" PRIu32 ",%" PRIu32 ",%" PRIu32 "],\"byte\":%u,"
              "\"bytes\":[%u,%u,%u],\"entryCount\":%" PRIu32 "},\"entries\":[",
              jsonString(path).c_str(), h.values[0], h.values[1], h.values[2], h.byte, h.bytes[0], h.bytes[1],
              h.bytes[2], h.entryCount);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // The separator comes before every entry except the first, so the array has no trailing comma.
    std::printf("%s{\"path\":%s,\"kind\":%d,\"size\":%" PRIu32 ",\"value\":%" PRIu32 ",\"chunks\":%" PRIu32
                ",\"compressedSize\":%" PRIu64 "}",
                i == 0 ? "" : ",", jsonString(win32::narrow(e.path)).c_str(), e.kind, e.size, e.value, e.chunks,
                e.compressedSize);
  }
  std::printf("]}\n");
  return 0;
}

// Draws "[#####     ]  42%  123/456 MiB" over itself, when the percentage moves.
class ProgressBar {
 public:
  // Redraws only when the integer percentage changes; a total of 0 counts as 100%. For example, 50
  // MiB of 200 MiB gives 25% and 10 of the 40 '#' marks, and the sizes are shown in whole MiB by
  // shifting right 20.
  void operator()(std::uint64_t done, std::uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int Width = 40;
    std::string bar(static_cast<std::size_t>(Width * percent / 100), '#');
    bar.resize(Width, ' ');
    std::fprintf(stderr, "\r[%s] %3d%%  %" PRIu64 "/%" PRIu64 " MiB", bar.c_str(), percent, done >> 20, total >> 20);
    std::fflush(stderr);
  }
  // Ends the bar's line only if something was drawn, so a later error message starts on a line of
  // its own.
  void finish() {
    if (shown_ >= 0) std::fputc('\n', stderr);
  }

 private:
  // Starting at -1 makes the first call draw, even at 0%.
  int shown_ = -1;
};

int unpackOrVerify(const CommandLine& line, bool unpack) {
  const std::string& path = line.positional[0];
  const std::u16string package = win32::widen(path);
  setup::PackageReader reader;
  if (line.threads >= 0) reader.setThreads(static_cast<unsigned>(line.threads));
  ProgressBar bar;
  // The bar is drawn only when it is asked for and standard error is a terminal, so redirected
  // output gets no carriage-return redraws.
  const bool drawing = line.progress && ::isatty(STDERR_FILENO) == 1;
  if (drawing) reader.setProgress([&bar](std::uint64_t done, std::uint64_t total) { bar(done, total); });
  if (unpack) {
    // The reader names the package in its messages; a destination that
    // cannot take the package is named here.
    const std::string& destination = line.positional[1];
    // The destination is checked before the package is opened, so a bad destination is reported
    // with its own path rather than the reader's message.
    const win32::DWORD attributes = win32::getFileAttributes(win32::widen(destination));
    if (attributes == win32::INVALID_FILE_ATTRIBUTES) return failure(destination + ": the destination folder does not exist");
    if ((attributes & win32::FILE_ATTRIBUTE_DIRECTORY) == 0) return failure(destination + ": not a folder");
  }
  bool ok = reader.open(package);
  if (ok && unpack) {
    const std::string name = packageName(path);
    // The package unpacks into a subfolder named after it, so "out" with "pkgs/App.qpk" gives
    // "out/App".
    ok = reader.unpack(win32::widen(line.positional[1] + "/" + name));
  } else if (ok) {
    ok = reader.verify();
  }
  // Closes the bar's line before any failure message is printed.
  bar.finish();
  return ok ? 0 : failure(reader.error().message(package));
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name, so args[0] is the command.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("no command given");
  const std::string& command = args[0];
  // The plain word "help" is answered here; only a result of 0 from answerStandardOption ends the
  // run below.
  if (command == "help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (win32::answerStandardOption(argc, argv, "qpk", Usage) == 0) return 0;
  struct Command {
    const char* name;
    const char* options;  // each followed by a blank
    std::size_t operands;
  };
  static constexpr Command commands[] = {
      {"pack", "--level --threads ", 2},
      {"list", "--json ", 1},
      {"unpack", "--progress --threads ", 2},
      {"verify", "--threads ", 1},
  };
  for (const Command& c : commands) {
    if (command != c.name) continue;
    CommandLine line;
    std::string problem;
    if (!parse(args, c.options, line, problem)) return usageError(problem);
    // The operand count must match exactly; there are no optional operands.
    if (line.positional.size() != c.operands) return usageError(command + " takes " + std::to_string(c.operands) +
                                                                (c.operands == 1 ? " operand" : " operands"));
    if (command == "pack") return pack(line);
    if (command == "list") return list(line);
    if (command == "unpack") {
      // A path ending in a separator, such as "pkgs/", gives an empty name, and with it no
      // subfolder to unpack into.
      if (packageName(line.positional[0]).empty()) return usageError("the package file has no name");
      return unpackOrVerify(line, true);
    }
    // Only verify is left at this point.
    return unpackOrVerify(line, false);
  }
  return usageError("unknown command " + command);
}
