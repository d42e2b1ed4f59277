// What a machine holds at one moment, seen from outside the programs that
// change it: the registry, the files of the machine folder and of every
// drive, the services with their states, the firewall rules and the
// installer's products. Two snapshots compare; their difference reads as a
// short list, so a test can say "the run left the machine as it was" and
// show what it left when it did not.
//
// Every part is a sorted map from a readable name to a readable description,
// so that equal machines give equal maps and a difference names what moved:
//   registry  "HKLM\SOFTWARE\ZORLA\" (a key) and "HKLM\SOFTWARE\ZORLA [Name]"
//             (a value; "[@]" is the default value) -> "REG_SZ \"text\""
//   files     "C:\Tavro\Client\VxClient.exe" (drive content) and
//             "<machine>/installer/{CODE}.txt" (the machine's own files that
//             are not bookkeeping) -> "file 0755 1234 sha256:..."
//   services  name -> "auto \"image path\" running"
//   rules     the rule's Name -> the stored rule (the value's GUID name left
//             out, as a rule added again gets a new one)
//   products  product code -> its Uninstall entry, and whether the installer
//             holds its record
// Firewall rules are values of the registry, but are listed under rules only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace win32::testing {

class MachineSnapshot {
 public:
  // Reads the machine in the folder given, which must exist. The registry is
  // read from its store with read-only SQL; the services through the
  // machine's service calls, which is why the process's machine is pointed
  // at the folder for the length of the call (and back afterwards).
  static MachineSnapshot take(const std::string& machineFolder);

  std::map<std::string, std::string> registry;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> services;
  std::map<std::string, std::string> rules;
  std::map<std::string, std::string> products;
  // SQLite's integrity check of the registry store: "ok" when whole.
  std::string integrity;

  bool integrityOk() const { return integrity == "ok"; }

  // Every entry, one line each, part by part.
  std::string print() const;
};

// The differences, one line each: "+ part name: now", "- part name: was",
// "~ part name: was -> now"; at most MaxDiffLines of them, then
// "... and N more". Empty when the machines are the same.
inline constexpr std::size_t MaxDiffLines = 40;
std::vector<std::string> diff(const MachineSnapshot& before, const MachineSnapshot& after);

// diff joined into lines; "" when the same.
std::string diffText(const MachineSnapshot& before, const MachineSnapshot& after);

// How many entries of each part were added, removed and changed, in one
// line ("registry +3 -0 ~1; file +12 -0 ~0"), parts without a difference left
// out; "" when the same. For a report of many runs, beside the cut diff.
std::string diffSummary(const MachineSnapshot& before, const MachineSnapshot& after);

// Prints to standard output what changed between the snapshots, under the
// title: the summary line, then the cut diff; "unchanged" when nothing did.
// For tests that show what a run leaves without judging it.
void printDiff(const std::string& title, const MachineSnapshot& before, const MachineSnapshot& after);

// Success when the machines are the same, else a failure listing the diff.
::testing::AssertionResult sameMachine(const MachineSnapshot& before, const MachineSnapshot& after);

}  // namespace win32::testing

#define EXPECT_SAME_MACHINE(before, after) EXPECT_TRUE(::win32::testing::sameMachine((before), (after)))
