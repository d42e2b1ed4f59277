/*
 * Writes a crash report for a fault or an assertion: a UTF-16 text file with the .dmz extension
 * describing the system, process, exception and call stack, and a minidump beside it with the .dmp
 * extension. writeCrashReport fills a register context either from the signal data or from the
 * current thread and takes one module snapshot. It passes both to the append helpers, which add
 * CRLF-separated lines to a single VxString. Both files share a base name from
 * crashReportBaseName, built from the module path, a sanitised tag, the local time and a
 * process-wide counter.
 */
#include "VxFoundation/VxCrashReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "PlatformWin32/MiniDump.h"
#include "PlatformWin32/SystemInfo.h"
#include "VxFoundation/VxPath.h"

namespace Orvo {

namespace {

// The counter is shared by all threads; two reports at the same moment may
// still differ only in tag or time, which an atomic increment rules out.
std::atomic<int> reportCounter{0};

// Upper bound on lines in the call stack, the fault frame included.
constexpr int kMaxFrames = 20;
// The report is built in a buffer of this many bytes, terminating zero included.
constexpr std::size_t kReportBytes = 16000;

VxString safeTag(const VxString& tag) {
  std::u16string s = tag.str();
  for (char16_t& c : s) {
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return VxString(std::move(s));
}

using ULL = unsigned long long;

// Uses the extended version query when it succeeds. Otherwise it decodes the packed getVersion
// value (low byte major, next byte minor, upper half build) and prints zero for service pack and
// product type. Both branches start with CRLF, which writeCrashReport relies on when it strips the
// first break.
void appendWindows(VxString& text) {
  win32::OsVersionInfoEx ex;
  if (win32::getVersionEx(ex)) {
    text.appendFormat(u"\r\nWindows:  %d.%d.%d, SP %d.%d, Product Type %d", ex.majorVersion, ex.minorVersion,
                      ex.buildNumber, ex.servicePackMajor, ex.servicePackMinor, ex.productType);
  } else {
    const win32::DWORD v = win32::getVersion();
    text.appendFormat(u"\r\nWindows:  %d.%d.%d, SP %d.%d, Product Type %d", v & 0xFF, (v >> 8) & 0xFF, v >> 16, 0, 0,
                      0);
  }
}

// Names the module holding the faulting address, with its file's modification date when stat
// succeeds, or prints the raw address when no module contains it. It then adds the code, the kind
// and target of the access from parameters[0] and [1] for an access violation, the 16 bytes at the
// faulting address and all general registers.
void appendException(VxString& text, const win32::FaultContext& c, const win32::ModuleSnapshot& modules) {
  if (const win32::ModuleInfo* module = modules.find(c.exceptionAddress)) {
    text += u"\r\nModule:  ";
    text += VxString::fromUtf8(module->path);
    struct stat st {};
    if (::stat(module->path, &st) == 0) {
      tm local{};
      localtime_r(&st.st_mtime, &local);
      text.appendFormat(u"\r\nDate Modified:  %02d/%02d/%d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    }
  } else {
    text.appendFormat(u"\r\nException Addr:  %016llX", static_cast<ULL>(c.exceptionAddress));
  }
  text.appendFormat(u"\r\nException Code:  %08X", c.exceptionCode);
  if (c.exceptionCode == win32::EXCEPTION_ACCESS_VIOLATION) {
    text.appendFormat(u"\r\n%s Address:  %016llX", c.parameters[0] != 0 ? "Write" : "Read",
                      static_cast<ULL>(c.parameters[1]));
  }
  text += u"\r\nInstruction: ";
  for (int i = 0; i < 16; ++i) {
    std::uint8_t byte = 0;
    if (win32::readMemory(c.exceptionAddress + static_cast<std::uint64_t>(i), &byte, 1)) {
      text.appendFormat(u" %02X", byte);
    } else {
      text += u" ??";
    }
  }
  text += u"\r\nRegisters:";
  text.appendFormat(u"\r\nRAX: %016llX  RBX: %016llX  RCX: %016llX  RDX: %016llX", static_cast<ULL>(c.rax),
                    static_cast<ULL>(c.rbx), static_cast<ULL>(c.rcx), static_cast<ULL>(c.rdx));
  text.appendFormat(u"\r\nRSI: %016llX  RDI: %016llX  RSP: %016llX  RBP: %016llX", static_cast<ULL>(c.rsi),
                    static_cast<ULL>(c.rdi), static_cast<ULL>(c.rsp), static_cast<ULL>(c.rbp));
  text.appendFormat(u"\r\nR8:  %016llX  R9:  %016llX  R10: %016llX  R11: %016llX", static_cast<ULL>(c.r8),
                    static_cast<ULL>(c.r9), static_cast<ULL>(c.r10), static_cast<ULL>(c.r11));
  text.appendFormat(u"\r\nR12: %016llX  R13: %016llX  R14: %016llX  R15: %016llX", static_cast<ULL>(c.r12),
                    static_cast<ULL>(c.r13), static_cast<ULL>(c.r14), static_cast<ULL>(c.r15));
  text.appendFormat(u"\r\nRIP: %016llX  EFlags: %08X", static_cast<ULL>(c.rip), c.eflags);
}

// The call stack: the faulting address first (for a fault), then the return
// addresses along the saved frame pointers, as long as a frame can be read
// and its return address lies in code.
void appendCallStack(VxString& text, const win32::FaultContext* fault, std::uint64_t framePointer,
                     const win32::ModuleSnapshot& modules) {
  text += u"\r\nCall Stack:";
  const win32::ModuleInfo* previous = nullptr;
  // Prints one stack line. An address outside every module is printed raw and resets previous, so
  // the next module line gets its header again. Otherwise a header (base and path) appears only
  // when the module differs from the one before, followed by the offset from the base: 0x140001234
  // in a module at 0x140000000 gives +00001234. Non-exception frames also show the five words
  // after the return address when they could be read.
  auto frame = [&](std::uint64_t address, bool exceptionFrame, const std::uint64_t* words) {
    const win32::ModuleInfo* module = modules.find(address);
    if (module == nullptr) {
      text.appendFormat(u"\r\n%016llX", static_cast<ULL>(address));
      previous = nullptr;
      return;
    }
    if (module != previous) {
      text.appendFormat(u"\r\n%016llX  ", static_cast<ULL>(module->base));
      text += VxString::fromUtf8(module->path);
    }
    previous = module;
    text.appendFormat(u"\r\n  +%08llX", static_cast<ULL>(address - module->base));
    if (exceptionFrame) {
      text += u"  Exception Offset";
    } else if (words != nullptr) {
      text.appendFormat(u"  (%llX, %llX, %llX, %llX, %llX)", static_cast<ULL>(words[0]), static_cast<ULL>(words[1]),
                        static_cast<ULL>(words[2]), static_cast<ULL>(words[3]), static_cast<ULL>(words[4]));
    }
  };
  int frames = 0;
  // For a fault the faulting address is the first line and counts toward kMaxFrames.
  if (fault != nullptr) {
    frame(fault->exceptionAddress, true, nullptr);
    ++frames;
  }
  std::uint64_t at = framePointer;
  // Walks the frame-pointer chain: at points at the saved caller frame pointer followed by the
  // return address. The walk ends after 20 lines, at a null pointer, at an unreadable link, at a
  // return address outside code, or when the caller frame is not higher, which would otherwise
  // loop or run backward.
  while (frames < kMaxFrames && at != 0) {
    std::uint64_t link[2];  // the caller's frame pointer and the return address
    if (!win32::readMemory(at, link, sizeof link) || !modules.isCode(link[1])) break;
    std::uint64_t words[5];
    // The five words start right after the return address, at at + 16.
    const bool readable = win32::readMemory(at + 16, words, sizeof words);
    frame(link[1], false, readable ? words : nullptr);
    ++frames;
    if (link[0] <= at) break;  // frames lie ever higher on the stack
    at = link[0];
  }
}

// Creates or truncates the file and writes in a loop because write may take fewer bytes than
// asked. A zero or failed write stops the loop, and the result is true only when every byte went
// out; the descriptor is closed after any successful open.
bool writeWhole(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1) return false;
  const char* bytes = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return left == 0;
}

}  // namespace

// Runs the platform preparation and evaluates modulePath once, discarding its value.
void prepareCrashReports() {
  win32::prepareFaultReports();
  (void)modulePath();
}

// Builds <modulePath>.<tag>.<YYYYMMDDhhmmss>_<counter> in local time. fetch_add returns the value
// before the increment, so the first name in a process ends in _0.
VxString crashReportBaseName(const VxString& tag) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int counter = reportCounter.fetch_add(1);
  return VxString::formatted(u"%@.%@.%04d%02d%02d%02d%02d%02d_%d", modulePath(), safeTag(tag),
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec, counter);
}

// Kept out of line so that its own frame is where an assertion's stack begins.
__attribute__((noinline)) VxString writeCrashReport(const VxFaultInfo* fault, const VxString& tag) {
  win32::prepareFaultReports();
  const VxString base = crashReportBaseName(tag);

  win32::FaultContext context;
  std::uint64_t framePointer = 0;
  // For a fault the context is rebuilt from the signal data and the walk starts at its saved RBP.
  // Without a signal context, the fault's own address becomes the exception address.
  if (fault != nullptr) {
    win32::faultContextFromSignal(fault->signal, fault->signalInfo, fault->context, context);
    if (fault->context == nullptr) context.exceptionAddress = reinterpret_cast<std::uint64_t>(fault->address);
    framePointer = context.rbp;
  } else {
    // For an assertion the context is the current thread's and the walk starts at this function's
    // own frame.
    win32::captureCurrentContext(context);
    framePointer = reinterpret_cast<std::uint64_t>(__builtin_frame_address(0));
  }
  // One module snapshot serves the exception lines, the call stack and the minidump alike.
  win32::ModuleSnapshot modules;

  VxString text;
  appendWindows(text);
  text += u"\r\nProcess:  ";
  text += modulePath();
  // Exception details apply only to a fault; an assertion report goes straight to the stack.
  if (fault != nullptr) appendException(text, context, modules);
  appendCallStack(text, fault != nullptr ? &context : nullptr, framePointer, modules);

  std::u16string body = text.str();
  if (!body.empty() && body[0] == u'\r') body.erase(0, 2);  // the leading line break
  // Caps the text at 7999 UTF-16 units, so with the zero pushed next the file holds at most 16000
  // bytes, kReportBytes.
  if (body.size() > kReportBytes / 2 - 1) body.resize(kReportBytes / 2 - 1);
  body.push_back(u'\0');
  const VxString path = base + u".dmz";
  // The text goes out as raw UTF-16 in the machine's byte order, terminating zero included.
  const bool written = writeWhole(path.toUtf8(), body.data(), body.size() * sizeof(char16_t));
  // The minidump is attempted whatever happened to the text file and does not affect the result,
  // which is the .dmz path, or an empty string when the text could not be written.
  win32::writeMiniDump((base + u".dmp").toUtf8().c_str(), context, modules);
  return written ? path : VxString();
}

}  // namespace Orvo
