// The work behind VxSetupFile, one subclass per stored form. An object holds
// its mutex from a create or open until the matching close, so that two
// threads cannot interleave on one setup file.
#pragma once

#include <cstdint>
#include <memory>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxMutex.h"
#include "VxFoundation/VxString.h"
#include "VxFoundation/VxXmlArchiveParser.h"
#include "VxSetup/SetupVersion.h"
#include "VxSetup/VxProductInfo.h"

namespace Orvo {

class VxSetupFile;

class VxSetupFileImpl {
 public:
  explicit VxSetupFileImpl(VxSetupFile* owner);
  virtual ~VxSetupFileImpl();
  VxSetupFileImpl(const VxSetupFileImpl&) = delete;
  VxSetupFileImpl& operator=(const VxSetupFileImpl&) = delete;

  virtual bool createInMemory(std::uint32_t capacity, std::uint32_t growthStep) = 0;
  virtual bool create(const VxString& path, std::uint8_t mode) = 0;
  virtual bool openInMemory(const void* data, std::uint32_t size) = 0;
  virtual bool open(const VxString& path) = 0;
  // Closes the archive, releases the stream and the mutex and forgets the
  // file name and product information. Never throws: an archive that
  // cannot write itself out leaves ERROR_FORMAT in the owner.
  virtual void close();
  virtual bool testFileChecksum() = 0;
  virtual void writeChecksum() = 0;

  const std::shared_ptr<VxProductInfo>& productInfo() const { return productInfo_; }
  void setProductInfo(std::shared_ptr<VxProductInfo> info) { productInfo_ = std::move(info); }
  VxStream* stream() const { return stream_; }
  VxArchive* archive() const { return archive_.get(); }
  std::uint32_t checksum() const { return checksum_; }
  const VxString& fileName() const { return _fileName; }
  bool writing() const { return writing_; }
  std::uint8_t mode() const { return mode_; }
  // The bytes of an in-memory setup file while it is open.
  const VxMemoryStream* memoryStream() const { return ms_.get(); }

  // Adler-32 of count bytes read from the stream's position on.
  static std::uint32_t adler32Of(VxStream& stream, std::uint32_t count);

 protected:
  void lock();
  // Releases every hold this object has on its mutex.
  void unlockAll();
  void setError(std::int32_t code);
  SetupVersion& ownerVersion();
  // Takes the file's mutex, then creates or opens path into file_ and _fs.
  // On failure the mutex is released again and the error (ERROR_CREATE or
  // ERROR_OPEN) set.
  bool lockAndOpenFile(const VxString& path, bool create);
  void attachMemory(std::unique_ptr<VxMemoryStream> ms);

  VxSetupFile* owner_;
  bool writing_ = false;
  std::uint8_t mode_ = 0;
  std::uint32_t checksum_ = 0;
  VxString _fileName;
  VxMutex mutex_;
  int lockCount_ = 0;
  std::unique_ptr<VxArchive> archive_;
  std::unique_ptr<VxFile> file_;
  std::unique_ptr<VxFileStream> _fs;
  std::unique_ptr<VxMemoryStream> ms_;
  VxStream* stream_ = nullptr;
  std::shared_ptr<VxProductInfo> productInfo_;
};

class VxSetupFileBinaryImpl : public VxSetupFileImpl {
 public:
  explicit VxSetupFileBinaryImpl(VxSetupFile* owner);
  ~VxSetupFileBinaryImpl() override;

  bool createInMemory(std::uint32_t capacity, std::uint32_t growthStep) override;
  bool create(const VxString& path, std::uint8_t mode) override;
  bool openInMemory(const void* data, std::uint32_t size) override;
  bool open(const VxString& path) override;
  // Compares the header's checksum with the Adler-32 of bytes 8 to the end.
  bool testFileChecksum() override;
  // Stores the Adler-32 of bytes 8 to the end in the header.
  void writeChecksum() override;

 private:
  // Header, product information and SetupVersion onto the active stream.
  bool writeStart();
  // Header, checksum, archive, product information and SetupVersion.
  bool readStart();
};

class VxSetupFileXmlImpl : public VxSetupFileImpl {
 public:
  explicit VxSetupFileXmlImpl(VxSetupFile* owner);
  ~VxSetupFileXmlImpl() override;

  bool createInMemory(std::uint32_t capacity, std::uint32_t growthStep) override;
  bool create(const VxString& path, std::uint8_t mode) override;
  bool openInMemory(const void* data, std::uint32_t size) override;
  bool open(const VxString& path) override;
  // Writes the document, then the side file, then closes.
  void close() override;
  // Compares the whole file's Adler-32 with the four bytes of the side file;
  // false when the side file is missing or shorter than four bytes.
  bool testFileChecksum() override;
  // Nothing: the side file is written on close.
  void writeChecksum() override;

  static VxString checksumPath(const VxString& path);

 private:
  void writeChecksumFile();

  std::unique_ptr<VxXmlArchiveParser> parser_;
  // Set by a create or a successful open: only then does close vouch for
  // the file with a new side file.
  bool sideFileDue_ = false;
};

}  // namespace Orvo
