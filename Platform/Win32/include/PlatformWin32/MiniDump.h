// What a fault report needs from the machine: the processor state at a fault
// (x86-64), the objects mapped into the process, careful reads of memory
// that may not be there, and a writer of minidump files in the standard
// layout. Everything here runs without allocating memory once
// prepareFaultReports() has run, so that it can be used on the way down from
// a fault signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

inline constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
inline constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
inline constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003u;
inline constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
inline constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
inline constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
inline constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
inline constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
inline constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095u;
inline constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;

// The state of one thread: its registers, and for a fault the exception
// record Windows would have raised for it.
struct FaultContext {
  bool hasException = false;
  DWORD exceptionCode = 0;
  std::uint64_t exceptionAddress = 0;
  DWORD numberParameters = 0;
  // For an access violation: [0] 1 for a write, 0 for a read; [1] the address.
  std::uint64_t parameters[2] = {};
  DWORD threadId = 0;

  std::uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rsp = 0, rbp = 0;
  std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  std::uint64_t rip = 0;
  std::uint32_t eflags = 0;
  std::uint16_t cs = 0, ss = 0, fs = 0, gs = 0;
  bool hasFloatingPoint = false;
  std::uint8_t floatingPoint[512] = {};  // the FXSAVE area
};

// The state a fault signal delivered (its siginfo_t and ucontext_t), with the
// signal translated to the exception code Windows uses for the same fault.
void faultContextFromSignal(int signal, const void* signalInfo, const void* userContext, FaultContext& out);

// The calling thread's own state, without an exception.
void captureCurrentContext(FaultContext& out);

// Reads memory that may be unmapped or unreadable; false (and nothing
// faults) when any byte of the range cannot be read.
bool readMemory(std::uint64_t address, void* out, std::size_t size);

struct ModuleInfo {
  std::uint64_t base = 0;  // the lowest address mapped from the file
  std::uint64_t end = 0;   // one past the highest
  const char* path = "";
};

// A snapshot of the objects mapped into the process, read from the kernel's
// list of mappings into fixed storage. One snapshot exists at a time; a
// second one (another thread reporting at the same moment) waits up to a
// couple of seconds and then is empty.
class ModuleSnapshot {
 public:
  ModuleSnapshot();
  ~ModuleSnapshot();
  ModuleSnapshot(const ModuleSnapshot&) = delete;
  ModuleSnapshot& operator=(const ModuleSnapshot&) = delete;

  bool valid() const { return owned_; }
  std::size_t count() const;
  const ModuleInfo& at(std::size_t index) const;
  // The module holding an address, or null.
  const ModuleInfo* find(std::uint64_t address) const;
  // Whether an address lies in executable memory (a module's or not).
  bool isCode(std::uint64_t address) const;

 private:
  bool owned_ = false;
};

// Caches what the writer needs and cannot safely ask for after a fault (the
// Windows version, the processor). Call it early; the writer calls it itself
// if nobody did.
void prepareFaultReports();

// Writes a minidump: header "MDMP", then the system-info, misc-info,
// thread-list (the reporting thread, with context and stack), module-list,
// memory-list and, for a fault, exception streams. Best effort; false when
// the file could not be written.
bool writeMiniDump(const char* path, const FaultContext& context, const ModuleSnapshot& modules);

}  // namespace win32
