// Fault-report support. Nothing here allocates: module tables, the mapping
// list and the output buffer are fixed static storage, shared by whoever holds
// the ModuleSnapshot, and files are written with plain system calls.
#include "PlatformWin32/MiniDump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

#include "PlatformWin32/SystemInfo.h"
#include "Utf8Kernels.h"

namespace win32 {

namespace {

// --- prepared facts --------------------------------------------------------

struct Prepared {
  // ready is stored with release only after every other field is set, so a reader that sees it
  // true with acquire also sees the rest.
  std::atomic<bool> ready{false};
  OsVersionInfoEx version;
  std::uint8_t processors = 1;
  std::uint32_t cpuVendor[3] = {};
  std::uint32_t cpuVersion = 0;
  std::uint32_t cpuFeatures = 0;
  std::uint32_t cpuExtended = 0;
  // Both ends stay -1 until prepareFaultReports opens the pipe, and readMemory's fallback fails
  // while they do.
  int pipe[2] = {-1, -1};  // for readMemory where process_vm_readv is refused
};
Prepared gPrepared;

// --- module snapshot storage -----------------------------------------------

constexpr std::size_t MaxModules = 1024;
constexpr std::size_t MaxCodeRanges = 4096;
constexpr std::size_t PathPool = 256 * 1024;
constexpr std::size_t MapsBuffer = 1 << 20;

struct Range {
  std::uint64_t start, end;
};

// Held by at most one ModuleSnapshot at a time. The arrays below are rewritten by loadMappings and
// read through the owning snapshot.
std::atomic<bool> gSnapshotBusy{false};
ModuleInfo gModules[MaxModules];
std::size_t gModuleCount = 0;
Range gCode[MaxCodeRanges];
std::size_t gCodeCount = 0;
char gPaths[PathPool];
// Holds the raw text of /proc/self/maps. Anything past MapsBuffer - 1 bytes is dropped, so a very
// long map loses its last lines.
char gMaps[MapsBuffer];

// Consumes hex digits and leaves p on the first other character; with no digits it returns 0 and p
// does not move.
std::uint64_t parseHex(const char*& p, const char* end) {
  std::uint64_t v = 0;
  while (p < end) {
    const char c = *p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = (v << 4) | static_cast<std::uint64_t>(d);
    ++p;
  }
  return v;
}

// Moves past one space-delimited field and the spaces after it.
void skipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  while (p < end && *p == ' ') ++p;
}

// An executable line yields a code range, and a line whose path is a file or [vdso] yields a
// module. Consecutive lines with the same path merge into one module whose end grows to the
// furthest stop; e.g. 1000-2000 and 2000-5000 for one library give a single module from 0x1000 to
// 0x5000. Entries past either capacity, and paths that would overflow the pool, are dropped.
void loadMappings() {
  gModuleCount = 0;
  gCodeCount = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, gMaps + size, MapsBuffer - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
    if (size >= MapsBuffer - 1) break;
  }
  ::close(fd);
  std::size_t poolUsed = 0;
  const char* p = gMaps;
  const char* end = gMaps + size;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (eol == nullptr) eol = end;
    // start-end perms offset dev inode [path]
    const char* q = p;
    const std::uint64_t start = parseHex(q, eol);
    if (q < eol && *q == '-') ++q;
    const std::uint64_t stop = parseHex(q, eol);
    while (q < eol && *q == ' ') ++q;
    // q sits on the perms field, so q[2] is its execute flag, as in "r-xp".
    const bool exec = q + 2 < eol && q[2] == 'x';
    skipField(q, eol);  // perms
    skipField(q, eol);  // offset
    skipField(q, eol);  // device
    skipField(q, eol);  // inode
    // Once the inode's trailing spaces are skipped, the rest of the line is the path, which is
    // empty for anonymous mappings.
    const char* path = q;
    const std::size_t pathLength = static_cast<std::size_t>(eol - path);
    if (exec && gCodeCount < MaxCodeRanges) gCode[gCodeCount++] = {start, stop};
    const bool isFile = pathLength > 0 && path[0] == '/';
    const bool isVdso = pathLength == 6 && std::memcmp(path, "[vdso]", 6) == 0;
    if (isFile || isVdso) {
      ModuleInfo* last = gModuleCount > 0 ? &gModules[gModuleCount - 1] : nullptr;
      // Only the last module is compared, so a path that reappears after another module becomes a
      // second entry.
      if (last != nullptr && std::strlen(last->path) == pathLength && std::memcmp(last->path, path, pathLength) == 0) {
        if (stop > last->end) last->end = stop;
      } else if (gModuleCount < MaxModules && poolUsed + pathLength + 1 <= PathPool) {
        char* stored = gPaths + poolUsed;
        std::memcpy(stored, path, pathLength);
        stored[pathLength] = '\0';
        poolUsed += pathLength + 1;
        gModules[gModuleCount++] = {start, stop, stored};
      }
    }
    // After the final line eol may equal end, and p then passes end, which ends the loop.
    p = eol + 1;
  }
}

// --- registers -----------------------------------------------------------

void fromUcontext(const ucontext_t* uc, FaultContext& out) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  out.rax = static_cast<std::uint64_t>(g[REG_RAX]);
  out.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
  out.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
  out.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
  out.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
  out.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
  out.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
  out.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
  out.r8 = static_cast<std::uint64_t>(g[REG_R8]);
  out.r9 = static_cast<std::uint64_t>(g[REG_R9]);
  out.r10 = static_cast<std::uint64_t>(g[REG_R10]);
  out.r11 = static_cast<std::uint64_t>(g[REG_R11]);
  out.r12 = static_cast<std::uint64_t>(g[REG_R12]);
  out.r13 = static_cast<std::uint64_t>(g[REG_R13]);
  out.r14 = static_cast<std::uint64_t>(g[REG_R14]);
  out.r15 = static_cast<std::uint64_t>(g[REG_R15]);
  out.rip = static_cast<std::uint64_t>(g[REG_RIP]);
  out.eflags = static_cast<std::uint32_t>(g[REG_EFL]);
  // The word is unpacked as cs in bits 0–15, gs in bits 16–31 and fs in bits 32–47.
  const auto segments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  out.cs = static_cast<std::uint16_t>(segments);
  out.gs = static_cast<std::uint16_t>(segments >> 16);
  out.fs = static_cast<std::uint16_t>(segments >> 32);
  out.ss = 0x2B;  // the user stack segment of x86-64 Linux; not saved in the context
  // The 512-byte FXSAVE image is copied only when the kernel supplied one. Otherwise
  // hasFloatingPoint stays false and buildContext leaves that area zero.
  if (uc->uc_mcontext.fpregs != nullptr) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == 512, "the FXSAVE layout");
    std::memcpy(out.floatingPoint, uc->uc_mcontext.fpregs, 512);
    out.hasFloatingPoint = true;
  }
#else
  (void)uc;
  (void)out;
#endif
}

// Maps a signal and its si_code to the nearest exception code. An unlisted SIGFPE code, such as
// FPE_FLTUND, reports an invalid floating-point operation.
DWORD exceptionCodeFor(int signal, int code) {
  switch (signal) {
    case SIGSEGV:
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGTRAP:
      return EXCEPTION_BREAKPOINT;
    default:
      return 0x40000015u;  // a fatal application exit, as abort() reports it
  }
}

// --- minidump output -------------------------------------------------------

constexpr std::uint32_t ContextSize = 1232;
constexpr std::size_t StackLimit = 64 * 1024;
constexpr std::size_t CodeBytes = 256;

// These are single static buffers, so only one dump can be written at a time.
std::uint8_t gBuffer[64 * 1024];
std::uint8_t gChunk[4096];
std::uint8_t gContext[ContextSize];
std::uint32_t gNameRvas[MaxModules];

// Buffers writes in gBuffer and counts every byte in pos_. Because the file is written
// sequentially from offset 0, rva() is the file offset where the next byte lands.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  std::uint32_t rva() const { return static_cast<std::uint32_t>(pos_); }
  bool ok() const { return ok_; }

  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      if (fill_ == sizeof gBuffer) flush();
      const std::size_t n = size < sizeof gBuffer - fill_ ? size : sizeof gBuffer - fill_;
      std::memcpy(gBuffer + fill_, p, n);
      fill_ += n;
      pos_ += n;
      p += n;
      size -= n;
    }
  }
  void zeros(std::size_t size) {
    static const std::uint8_t zero[64] = {};
    while (size > 0) {
      const std::size_t n = size < sizeof zero ? size : sizeof zero;
      bytes(zero, n);
      size -= n;
    }
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u16(std::uint16_t v) { bytes(&v, 2); }  // the host is little-endian, as the format
  void u32(std::uint32_t v) { bytes(&v, 4); }
  void u64(std::uint64_t v) { bytes(&v, 8); }
  // Pads with zeros to the next multiple; e.g. pos_ 37 aligned to 8 adds 3 bytes.
  void align(std::size_t to) {
    if (pos_ % to != 0) zeros(to - pos_ % to);
  }

  // A failed or zero-length write marks the output bad and discards the rest of the buffer. pos_
  // keeps counting, so later offsets stay consistent, and writeMiniDump reports failure through
  // ok().
  void flush() {
    std::size_t done = 0;
    while (done < fill_) {
      const ssize_t n = ::write(fd_, gBuffer + done, fill_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    fill_ = 0;
  }

 private:
  int fd_;
  std::uint64_t pos_ = 0;
  std::size_t fill_ = 0;
  bool ok_ = true;
};

void put(std::uint8_t* at, const void* value, std::size_t size) { std::memcpy(at, value, size); }

// Fills the context image at fixed offsets: the flags word, MXCSR, segment selectors and eflags,
// then seventeen 8-byte registers from 0x78 up to 0x100, where the FXSAVE image begins. Every
// unset field stays zero from the memset.
void buildContext(const FaultContext& c) {
  std::memset(gContext, 0, sizeof gContext);
  const std::uint32_t flags = 0x0010000F;  // AMD64: control, integer, segments, floating point
  put(gContext + 0x30, &flags, 4);
  if (c.hasFloatingPoint) put(gContext + 0x34, c.floatingPoint + 24, 4);  // MXCSR
  put(gContext + 0x38, &c.cs, 2);
  put(gContext + 0x3E, &c.fs, 2);
  put(gContext + 0x40, &c.gs, 2);
  put(gContext + 0x42, &c.ss, 2);
  put(gContext + 0x44, &c.eflags, 4);
  // The order of this array, not FaultContext's field order, decides where each register lands:
  // rax, rcx, rdx, rbx, then rsp, rbp, rsi, rdi.
  const std::uint64_t registers[] = {c.rax, c.rcx, c.rdx, c.rbx, c.rsp, c.rbp, c.rsi, c.rdi, c.r8,
                                     c.r9,  c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
  put(gContext + 0x78, registers, sizeof registers);
  if (c.hasFloatingPoint) put(gContext + 0x100, c.floatingPoint, 512);
}

// The UTF-16 units of a C string of UTF-8, one at a time; a byte that does
// not begin a well-formed character becomes U+FFFD, as in widen. Nothing is
// allocated: this runs in a fault handler.
template <class Emit>
void forEachUnit(const char* utf8, Emit&& emit) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  const std::size_t size = std::strlen(utf8);
  for (std::size_t i = 0; i < size;) {
    char16_t units[2];
    std::size_t n = 0;
    // A bad sequence consumes only one byte, so each ill-formed byte gives one U+FFFD.
    if (detail::decodeOne(s, size, i, units, n) != Utf8Result::Ok) {
      units[0] = u'\uFFFD';
      n = 1;
      ++i;
    }
    for (std::size_t k = 0; k < n; ++k) emit(units[k]);
  }
}

// A MINIDUMP_STRING: the byte length, the UTF-16 units and a zero unit. The
// length is counted by the same steps that write the units, so that the two
// agree whatever bytes a module's path holds.
void putString(Output& out, const char* utf8) {
  // e.g. "é" is one unit, so the length written is 2, followed by 0x00E9 and the zero unit, which
  // the length does not count.
  std::uint32_t units = 0;
  forEachUnit(utf8, [&](char16_t) { ++units; });
  out.u32(units * 2);
  forEachUnit(utf8, [&](char16_t unit) { out.u16(unit); });
  out.u16(0);
}

// Copies readable memory page by page until the first unreadable page or the limit.
std::uint32_t putMemory(Output& out, std::uint64_t start, std::size_t limit) {
  std::size_t done = 0;
  while (done < limit) {
    const std::uint64_t at = start + done;
    std::size_t n = sizeof gChunk - static_cast<std::size_t>(at % sizeof gChunk);
    if (n > limit - done) n = limit - done;
    if (!readMemory(at, gChunk, n)) break;
    out.bytes(gChunk, n);
    done += n;
  }
  return static_cast<std::uint32_t>(done);
}

// One 12-byte directory entry: stream type, byte size and file offset.
struct Directory {
  std::uint32_t type, size, rva;
};

}  // namespace

// signalInfo and userContext may be null; the registers then stay zero and si_code is taken as 0.
void faultContextFromSignal(int signal, const void* signalInfo, const void* userContext, FaultContext& out) {
  out = FaultContext{};
  out.threadId = static_cast<DWORD>(::gettid());
  const auto* info = static_cast<const siginfo_t*>(signalInfo);
  const auto* uc = static_cast<const ucontext_t*>(userContext);
  if (uc != nullptr) fromUcontext(uc, out);
  out.hasException = true;
  out.exceptionCode = exceptionCodeFor(signal, info != nullptr ? info->si_code : 0);
  // Only x86-64 fills rip, so on other targets this address is 0.
  out.exceptionAddress = out.rip;
  if (signal == SIGSEGV || (signal == SIGBUS && out.exceptionCode == EXCEPTION_IN_PAGE_ERROR)) {
    std::uint64_t kind = 0;
#if defined(__x86_64__)
    if (uc != nullptr) {
      // Reads the page-fault error code: bit 0x10 marks an instruction fetch and bit 0x2 a write.
      // Fetch is tested first, so 0x6 gives 1 and 0x14 gives 8.
      const auto err = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
      kind = (err & 0x10) != 0 ? 8 : (err & 0x2) != 0 ? 1 : 0;  // fetch, write, read
    }
#endif
    out.numberParameters = 2;
    out.parameters[0] = kind;
    out.parameters[1] = info != nullptr ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
  }
}

// Records the caller's own registers without setting any exception fields.
void captureCurrentContext(FaultContext& out) {
  out = FaultContext{};
  out.threadId = static_cast<DWORD>(::gettid());
  ucontext_t uc;
  if (::getcontext(&uc) == 0) fromUcontext(&uc, out);
}

// A short read from process_vm_readv counts as failure. Only ENOSYS or EPERM lead to the pipe
// route; any other error returns false.
bool readMemory(std::uint64_t address, void* out, std::size_t size) {
  if (size == 0) return true;
  if (address == 0) return false;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n == static_cast<ssize_t>(size)) return true;
  if (n >= 0 || (errno != ENOSYS && errno != EPERM)) return false;
  // Refused (a sandbox): a pipe tells a bad address by EFAULT instead of a fault.
  if (gPrepared.pipe[0] < 0) return false;
  auto* to = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < 4096 ? size - done : 4096;
    // The kernel copies from the address into the pipe, so an unmapped address makes the write
    // fail instead of raising a signal. The pipe is non-blocking, so a write may take fewer than
    // chunk bytes, and exactly those w bytes are read back.
    const ssize_t w = ::write(gPrepared.pipe[1], reinterpret_cast<const void*>(address + done), chunk);
    if (w <= 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(w)) {
      const ssize_t r = ::read(gPrepared.pipe[0], to + done + got, static_cast<std::size_t>(w) - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    done += got;
  }
  return true;
}

// Tries for the global lock up to 2000 times with a 1 ms sleep between tries, about two seconds in
// all. If it never gets the lock, owned_ stays false and the snapshot reports no modules and no
// code.
ModuleSnapshot::ModuleSnapshot() {
  for (int attempt = 0; attempt < 2000; ++attempt) {
    bool expected = false;
    if (gSnapshotBusy.compare_exchange_strong(expected, true)) {
      owned_ = true;
      break;
    }
    timespec ms{0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  if (owned_) loadMappings();
}

ModuleSnapshot::~ModuleSnapshot() {
  if (owned_) gSnapshotBusy.store(false);
}

std::size_t ModuleSnapshot::count() const { return owned_ ? gModuleCount : 0; }

// Checks neither ownership nor bounds, so callers keep index below count().
const ModuleInfo& ModuleSnapshot::at(std::size_t index) const { return gModules[index]; }

const ModuleInfo* ModuleSnapshot::find(std::uint64_t address) const {
  for (std::size_t i = 0; i < count(); ++i) {
    if (address >= gModules[i].base && address < gModules[i].end) return &gModules[i];
  }
  return nullptr;
}

// Searches the executable ranges rather than the modules, so anonymous executable mappings count
// as code too.
bool ModuleSnapshot::isCode(std::uint64_t address) const {
  if (!owned_) return false;
  for (std::size_t i = 0; i < gCodeCount; ++i) {
    if (address >= gCode[i].start && address < gCode[i].end) return true;
  }
  return false;
}

// Returns at once after the first completed call. It gathers the version, processor count and
// CPUID data ahead of time so the dump writer only copies stored values, and it opens the pipe
// that readMemory falls back to.
void prepareFaultReports() {
  if (gPrepared.ready.load(std::memory_order_acquire)) return;
  OsVersionInfoEx v;
  if (!getVersionEx(v)) v = OsVersionInfoEx{};
  gPrepared.version = v;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Counts outside 1..254 fall back to 1 so the value fits the byte field; e.g. 300 is stored as
  // 1.
  gPrepared.processors = static_cast<std::uint8_t>(cpus > 0 && cpus < 255 ? cpus : 1);
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // The vendor text is stored in register order b, d, c.
    gPrepared.cpuVendor[0] = b;
    gPrepared.cpuVendor[1] = d;
    gPrepared.cpuVendor[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    gPrepared.cpuVersion = a;
    gPrepared.cpuFeatures = d;
  }
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) gPrepared.cpuExtended = d;
#endif
  if (gPrepared.pipe[0] < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      gPrepared.pipe[0] = fds[0];
      gPrepared.pipe[1] = fds[1];
    }
  }
  gPrepared.ready.store(true, std::memory_order_release);
}

// The file starts with zeroed space for the header and directory, and the streams follow in order.
// Once everything is flushed, the header is written over offset 0 with pwrite. The result is false
// if the file cannot be opened, any buffered write failed, or the header write is short.
bool writeMiniDump(const char* path, const FaultContext& context, const ModuleSnapshot& modules) {
  prepareFaultReports();
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  Output out(fd);
  Directory directory[6];
  std::uint32_t streams = 0;
  const std::uint32_t streamCount = context.hasException ? 6 : 5;
  // Reserves 32 header bytes plus 12 per entry, e.g. 104 bytes for 6 entries. streamCount must
  // equal the number of streams written below, because the header takes its count from streams.
  out.zeros(32 + streamCount * sizeof(Directory));  // header and directory, written last

  // The thread's context and the memory it refers to.
  out.align(16);
  buildContext(context);
  const std::uint32_t contextRva = out.rva();
  out.bytes(gContext, sizeof gContext);
  // The stack from just below the stack pointer (the red zone) upwards.
  const std::uint64_t stackStart = (context.rsp > 128 ? context.rsp - 128 : 0) & ~std::uint64_t{15};
  const std::uint32_t stackRva = out.rva();
  const std::uint32_t stackSize = context.rsp != 0 ? putMemory(out, stackStart, StackLimit) : 0;
  // The code window starts 64 bytes before rip, so it covers 64 bytes before the instruction and
  // 192 from it onward.
  const std::uint64_t codeStart = context.rip > CodeBytes / 4 ? context.rip - CodeBytes / 4 : 0;
  const std::uint32_t codeRva = out.rva();
  const std::uint32_t codeSize = context.rip != 0 ? putMemory(out, codeStart, CodeBytes) : 0;

  // System information.
  out.align(8);
  const OsVersionInfoEx& v = gPrepared.version;
  // The record is 56 bytes: the WORD and BYTE fields make 8, five DWORDs 20, the suite mask and a
  // reserved WORD 4, then 24 bytes of CPU data.
  directory[streams++] = {7, 56, out.rva()};
  out.u16(9);  // AMD64
  // Takes the family from bits 8–11 of the CPUID version. The next field puts the model in the
  // high byte and the stepping in the low; e.g. 0x906EA gives family 6 and 0x0E0A.
  out.u16(static_cast<std::uint16_t>((gPrepared.cpuVersion >> 8) & 0xF));
  out.u16(static_cast<std::uint16_t>(((gPrepared.cpuVersion >> 4) & 0xF) << 8 | (gPrepared.cpuVersion & 0xF)));
  out.u8(gPrepared.processors);
  out.u8(v.productType);
  out.u32(v.majorVersion);
  out.u32(v.minorVersion);
  out.u32(v.buildNumber);
  out.u32(VER_PLATFORM_WIN32_NT);
  // rva() is read before this DWORD is written. Adding 32 (this DWORD, two WORDs and 24 CPU bytes)
  // lands just past the 56-byte record, where putString writes the text.
  out.u32(out.rva() + 4 + 2 + 2 + 24);  // the service-pack text follows the record
  out.u16(v.suiteMask);
  out.u16(0);
  out.bytes(gPrepared.cpuVendor, 12);
  out.u32(gPrepared.cpuVersion);
  out.u32(gPrepared.cpuFeatures);
  out.u32(gPrepared.cpuExtended);
  {
    char csd[128 * 3 + 1];
    std::size_t n = 0;
    for (char16_t u : v.csdVersion) {
      if (u == 0) break;
      // Non-ASCII units become '?', so putString writes the text back unit for unit.
      csd[n++] = u < 0x80 ? static_cast<char>(u) : '?';
    }
    csd[n] = '\0';
    putString(out, csd);
  }

  // Process id.
  out.align(8);
  // The record is 24 bytes: the size, the flags word, the process id and 12 zero bytes.
  directory[streams++] = {15, 24, out.rva()};
  out.u32(24);
  out.u32(1);  // the process id is present
  out.u32(static_cast<std::uint32_t>(::getpid()));
  out.zeros(12);

  // The reporting thread.
  out.align(8);
  // A one-entry thread list: a 4-byte count plus a 48-byte entry whose stack and context
  // descriptors point back at the blocks written above.
  directory[streams++] = {3, 4 + 48, out.rva()};
  out.u32(1);
  out.u32(context.threadId);
  out.u32(0);     // suspend count
  out.u32(0x20);  // normal priority class
  out.u32(0);
  out.u64(0);  // no thread environment block
  out.u64(stackStart);
  out.u32(stackSize);
  out.u32(stackRva);
  out.u32(ContextSize);
  out.u32(contextRva);

  // Modules: their names first, then the list that points to them.
  const std::size_t moduleCount = modules.count();
  for (std::size_t i = 0; i < moduleCount; ++i) {
    out.align(4);
    gNameRvas[i] = out.rva();
    putString(out, modules.at(i).path);
  }
  out.align(8);
  directory[streams++] = {4, static_cast<std::uint32_t>(4 + 108 * moduleCount), out.rva()};
  out.u32(static_cast<std::uint32_t>(moduleCount));
  for (std::size_t i = 0; i < moduleCount; ++i) {
    const ModuleInfo& m = modules.at(i);
    struct stat st {};
    // The file's modification time fills the stamp; a failed stat, as for [vdso], gives 0.
    const std::uint32_t stamp = ::stat(m.path, &st) == 0 ? static_cast<std::uint32_t>(st.st_mtime) : 0;
    out.u64(m.base);
    // The module size is end minus base, truncated to 32 bits.
    out.u32(static_cast<std::uint32_t>(m.end - m.base));
    out.u32(0);  // checksum
    out.u32(stamp);
    out.u32(gNameRvas[i]);
    out.u32(0xFEEF04BDu);  // fixed file information: signature and structure version, no version numbers
    out.u32(0x00010000u);
    out.zeros(11 * 4);
    out.zeros(8 + 8 + 8 + 8);  // no CodeView or misc record; reserved
  }

  // Memory ranges.
  out.align(8);
  // Only blocks that copied at least one byte are listed, so the count is 0, 1 or 2.
  const std::uint32_t ranges = (stackSize > 0 ? 1 : 0) + (codeSize > 0 ? 1 : 0);
  directory[streams++] = {5, 4 + 16 * ranges, out.rva()};
  out.u32(ranges);
  if (stackSize > 0) {
    out.u64(stackStart);
    out.u32(stackSize);
    out.u32(stackRva);
  }
  if (codeSize > 0) {
    out.u64(codeStart);
    out.u32(codeSize);
    out.u32(codeRva);
  }

  if (context.hasException) {
    out.align(8);
    // The record is 168 bytes: the thread id and padding, a 152-byte exception record with 15
    // parameter slots of which the first two carry the fault kind and address, then the context
    // descriptor.
    directory[streams++] = {6, 168, out.rva()};
    out.u32(context.threadId);
    out.u32(0);
    out.u32(context.exceptionCode);
    out.u32(0);  // flags
    out.u64(0);  // no nested record
    out.u64(context.exceptionAddress);
    out.u32(context.numberParameters);
    out.u32(0);
    for (int i = 0; i < 15; ++i) out.u64(i < 2 ? context.parameters[i] : 0);
    out.u32(ContextSize);
    out.u32(contextRva);
  }
  // Every stream must reach the file before the header goes in, because pwrite bypasses the Output
  // buffer.
  out.flush();

  // The header and the directory at the front.
  std::uint8_t head[32 + 6 * sizeof(Directory)] = {};
  // The header fields are the signature, version, stream count, directory offset 32, a zero
  // checksum and the time of writing.
  const std::uint32_t header[] = {0x504D444Du, 0xA793u, streams, 32, 0, static_cast<std::uint32_t>(::time(nullptr))};
  std::memcpy(head, header, sizeof header);  // flags (8 bytes) stay zero: a normal dump
  std::memcpy(head + 32, directory, streams * sizeof(Directory));
  const std::size_t headSize = 32 + streams * sizeof(Directory);
  const bool ok = out.ok() && ::pwrite(fd, head, headSize, 0) == static_cast<ssize_t>(headSize);
  ::close(fd);
  return ok;
}

}  // namespace win32
