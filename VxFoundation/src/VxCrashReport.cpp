#include "VxFoundation/VxCrashReport.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "VxFoundation/VxPath.h"

namespace Orvo {

namespace {

std::atomic<int> reportCounter{0};

VxString safeTag(const VxString& tag) {
  std::u16string s = tag.str();
  for (char16_t& c : s) {
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return VxString(std::move(s));
}

}  // namespace

VxString crashReportBaseName(const VxString& tag) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  int counter = reportCounter.fetch_add(1);
  return VxString::formatted(u"%@.%@.%04d%02d%02d%02d%02d%02d_%d", modulePath(), safeTag(tag),
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec, counter);
}

VxString writeCrashReport(const VxFaultInfo* fault, const VxString& tag) {
  VxString path = crashReportBaseName(tag) + u".dmz";

  VxString text;
  text.format(u"Process:  %@\r\nReason:  %@", modulePath(), tag);
  if (fault) {
    text.appendFormat(u"\r\nSignal:  %d\r\nException Code:  %08X\r\n%s Address:  %p", fault->signal,
                      static_cast<unsigned>(fault->code), "Fault", fault->address);
  }

  // The report is UTF-16 with its terminating zero, written whole.
  std::u16string body = text.str();
  body.push_back(u'\0');
  std::string native = path.toUtf8();
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1) return VxString();
  const char* bytes = reinterpret_cast<const char*>(body.data());
  std::size_t left = body.size() * sizeof(char16_t);
  while (left > 0) {
    ssize_t n = ::write(fd, bytes, left);
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return left == 0 ? path : VxString();
}

}  // namespace Orvo
