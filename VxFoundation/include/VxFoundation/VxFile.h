// A file of the C run-time library, opened by Windows path on the machine.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

class VxFile : public VxObject {
 public:
  VxFile() = default;
  ~VxFile() override;
  VxFile(const VxFile&) = delete;
  VxFile& operator=(const VxFile&) = delete;

  // Opens for reading and writing, creating the file or truncating it to 0
  // bytes; true when a descriptor was obtained.
  bool create(const VxString& path);
  // Opens an existing file, read-write or read-only; never creates.
  bool open(const VxString& path, bool writable);
  bool isOpen() const { return fd_ != -1; }
  void close();
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace Orvo
