// An installation run of the install worker over a package set of MIB MiB
// (FILES files, incompressible), against the same work done by hand with the
// tools in the same run: "qpk unpack" of the package file, then "msiexec /i"
// of the installer package it holds, with the same properties and verbose
// log. Both sides start from the same state each round (the product removed,
// the folders gone); each runs ROUNDS times, alternating, and the best times
// and their ratio (worker / tools) are printed. The worker's run also stops
// the previous programs, runs the runtime and responder stand-ins and adds
// its firewall rules and folder access, small children that it waits for.
//
//   engine_bench [MIB] [FILES] [ROUNDS]     (200 MiB, 400 files, 5 rounds)
//
// The worker runs under a run's change journal, as in the setup, and once
// more without any journal (ZORLA_JOURNAL=off): the journal's cost is the
// ratio of the two, printed last.
//
// The processor time (this process and its children) is printed beside the
// elapsed time; on a busy machine it is the steadier of the two.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PlatformInstaller/Msi.h"
#include "PlatformInstaller/PackageWriter.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/InstallWorker.h"
#include "SetupEngine/PackageWriter.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupEngine/RunJournal.h"

namespace fs = std::filesystem;

namespace {

constexpr char ProductCode[] = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}";

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of this process and of its children that ended, in seconds;
// a busy machine disturbs it less than the elapsed time.
double processorTime() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// Sends standard output (which the system tools write to) to /dev/null for
// its lifetime, so that the report stays readable.
class QuietOutput {
 public:
  QuietOutput() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietOutput() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void writeScript(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A program run to its end; its exit status.
int runProgram(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The state every round starts from: no product, no install folders, no
// values of an earlier round.
void resetMachineState(const fs::path& driveC) {
  win32::msiConfigureProduct(win32::widen(ProductCode), 0, win32::INSTALLSTATE_ABSENT);
  for (const char* folder : {"Tavro", "Ref", "Unpacked"}) fs::remove_all(driveC / folder);
  win32::RegKey key;
  if (key.open(win32::HKEY_LOCAL_MACHINE, setup::ProductKey, win32::KEY_ALL_ACCESS) == 0) {
    for (const char16_t* name : {u"Path", u"ProgramTypes", u"TavroVersionCode", u"TavroVersion"}) key.deleteValue(name);
  }
}

// When each stage of a worker's run began: the notice, and the seconds since
// the run started. The last progress report stands for the end of the
// installer package.
struct StageClock : setup::InstallWorkerListener {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, double>> stages;
  double lastReport = 0;

  void mark(const char* stage) { stages.emplace_back(stage, seconds(start)); }
  void onUnpackingPackages() override { mark("unpack"); }
  void onStoppingPreviousPrograms() override { mark("stop previous programs"); }
  void onInstallingPrerequisites() override { mark("runtime"); }
  void onInstallingPackage(std::u16string_view) override { mark("installer package"); }
  void onInstallFinished() override {
    stages.emplace_back("responder, rules, registry, access", lastReport);
    mark("end");
  }
  void onProgressDelta(std::int64_t) override { lastReport = seconds(start); }
  void onProgressStep(std::int64_t) override {}
  void onProgressStepIt() override {}
  void onStatusText(std::u16string_view) override {}

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "  %-36s %.3f s\n", stages[i].first.c_str(),
                    stages[i + 1].second - stages[i].second);
      out += line;
    }
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long long mib = argc > 1 ? std::atoll(argv[1]) : 200;
  const int files = argc > 2 ? std::atoi(argv[2]) : 400;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string tmpl = (fs::temp_directory_path() / "engine-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("ZORLA_MACHINE", (root / "machine").c_str(), 1);
  ::setenv("ZORLA_TOOLS", ZORLA_TOOLS_DIR, 1);
  win32::resetMachine();
  const fs::path driveC = win32::driveFolder(u'C').value_or("");
  fs::create_directories(driveC / "Windows" / "System32");
  if (!win32::installSystemTools()) {
    std::fprintf(stderr, "engine_bench: cannot install the system tools\n");
    return 1;
  }

  // The package "Tavro": the payload with the responder and the client
  // programs as stand-ins, the runtime beside the installer package.
  const fs::path payload = root / "payload";
  const std::size_t perFile = static_cast<std::size_t>(mib * 1024 * 1024 / files);
  std::mt19937_64 random(42);
  std::vector<char> data(perFile);
  for (int i = 0; i < files; ++i) {
    for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
      const std::uint64_t r = random();
      std::memcpy(&data[j], &r, 8);
    }
    const fs::path folder = payload / (i % 2 == 0 ? "Server" : "Client") / ("dir" + std::to_string(i % 20));
    fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary).write(data.data(), data.size());
  }
  for (const char* program : {"VxClient", "VxConfTool", "VxWebDialog", "mDNSResponder"})
    writeScript(payload / "Client" / (std::string(program) + ".exe"), "exit 0");
  const fs::path packageFolder = root / "staging" / "Tavro";
  writeScript(packageFolder / "vcredist_x86" / "vcredist_x86.exe", "exit 0");

  win32::PackageManifest manifest;
  manifest.properties = {
      {"ProductCode", ProductCode}, {"ProductName", "Tavro"}, {"ProductVersion", "3.4.3"}, {"Manufacturer", "Zorla"}};
  manifest.payloadFolder = payload.string();
  manifest.registry = {{"HKLM", "SOFTWARE\\ZORLA", "TavroVersionCode", "REG_SZ", "[ProductCode]"},
                       {"HKLM", "SOFTWARE\\ZORLA", "TavroVersion", "REG_SZ", "TVO_3.4.3(34315)"}};
  std::string error;
  auto start = std::chrono::steady_clock::now();
  if (!win32::buildPackage(manifest, (packageFolder / "Tavro.msi").string(), error)) {
    std::fprintf(stderr, "msibuild: %s\n", error.c_str());
    return 1;
  }
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  if (!setup::packFolder(win32::widen(packageFolder.string()), win32::widen((bin / "Tavro.qpk").string()), &error)) {
    std::fprintf(stderr, "packFolder: %s\n", error.c_str());
    return 1;
  }
  std::printf("package set: %d files, %lld MiB, built in %.2f s\n", files, mib, seconds(start));

  setup::BrandProfile profile;
  profile.setProfile(setup::BrandProfile::SetupOemCode, setup::BrandProfile::SetupEdition);
  const std::u16string packageDir = setup::packageFolder(u"C:\\Tavro", profile.buildRecord());
  const std::string qpk = QPK_TOOL;
  const std::string msiexec = MSIEXEC_TOOL;
  double bestWorker = 1e9, bestTools = 1e9, bestWorkerCpu = 1e9, bestToolsCpu = 1e9;
  std::string bestStages;
  double bestUnjournaled = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // The worker's run, as the setup makes it: under a run's change journal
    // that guards its folders first and commits at the end.
    resetMachineState(driveC);
    start = std::chrono::steady_clock::now();
    setup::InstallRequest request;
    request.installPath = request.oldInstallPath = u"C:\\Tavro";
    request.packageDir = packageDir;
    request.packageSource = win32::widen(bin.string());
    StageClock clock;
    double cpu = processorTime();
    bool ok = false;
    {
      QuietOutput quiet;
      setup::RunJournal journal;
      std::string error;
      ok = journal.begin(u"engine_bench") && journal.guard(request.installPath, error) &&
           setup::preparePackageFolder(packageDir);
      setup::InstallWorker worker(request, profile);
      worker.setListener(&clock);
      ok = ok && worker.installStart();
      if (ok) journal.commit();
    }
    const double workerTime = seconds(start);
    const double workerCpu = processorTime() - cpu;
    if (!ok) {
      std::fprintf(stderr, "engine_bench: the worker's run failed (see %s/debug.log)\n",
                   (root / "machine").c_str());
      return 1;
    }

    // The same run without any journal (ZORLA_JOURNAL=off), for the
    // journal's cost.
    resetMachineState(driveC);
    ::setenv("ZORLA_JOURNAL", "off", 1);
    start = std::chrono::steady_clock::now();
    {
      QuietOutput quiet;
      ok = setup::preparePackageFolder(packageDir);
      setup::InstallWorker worker(request, profile);
      ok = ok && worker.installStart();
    }
    const double unjournaled = seconds(start);
    ::unsetenv("ZORLA_JOURNAL");
    if (!ok) {
      std::fprintf(stderr, "engine_bench: the worker's run without a journal failed\n");
      return 1;
    }
    bestUnjournaled = std::min(bestUnjournaled, unjournaled);

    resetMachineState(driveC);
    fs::create_directories(driveC / "Unpacked");
    fs::create_directories(driveC / "Ref" / "Install");
    cpu = processorTime();
    start = std::chrono::steady_clock::now();
    double unpackTime = 0;
    {
      QuietOutput quiet;
      ok = runProgram({qpk, "unpack", (bin / "Tavro.qpk").string(), (driveC / "Unpacked").string()}) == 0;
      unpackTime = seconds(start);
      ok = ok && runProgram({msiexec, "/i", "C:\\Unpacked\\Tavro\\Tavro.msi", "/qn", "/l*v",
                             "C:\\Ref\\Install\\Tavro.log", "TARGETDIR=C:\\Ref", "ARPSYSTEMCOMPONENT=1"}) == 0;
    }
    const double toolsTime = seconds(start);
    const double toolsCpu = processorTime() - cpu;
    if (!ok) {
      std::fprintf(stderr, "engine_bench: qpk or msiexec failed\n");
      return 1;
    }
    std::printf("round %d: worker %.3f s (processor %.3f s; %.3f s without a journal), qpk unpack %.3f s + "
                "msiexec /i %.3f s (processor %.3f s)\n",
                round + 1, workerTime, workerCpu, unjournaled, unpackTime, toolsTime - unpackTime, toolsCpu);
    bestWorkerCpu = std::min(bestWorkerCpu, workerCpu);
    bestToolsCpu = std::min(bestToolsCpu, toolsCpu);
    if (workerTime < bestWorker) bestStages = clock.text();
    bestWorker = std::min(bestWorker, workerTime);
    bestTools = std::min(bestTools, toolsTime);
  }
  std::printf("the worker's best run by stage:\n%s", bestStages.c_str());
  std::printf("best: worker %.3f s, tools %.3f s, ratio %.2f (target at most 1.20)\n", bestWorker, bestTools,
              bestWorker / bestTools);
  std::printf("processor time: worker %.3f s, tools %.3f s, ratio %.2f\n", bestWorkerCpu, bestToolsCpu,
              bestWorkerCpu / bestToolsCpu);
  std::printf("journal: worker with its run's journal %.3f s, without %.3f s, ratio %.2f (target at most 1.10)\n",
              bestWorker, bestUnjournaled, bestWorker / bestUnjournaled);
  resetMachineState(driveC);
  fs::remove_all(root);
  return 0;
}
