// The file a service's or device's configuration lives in: the configuration
// categories, the owner's product information and the model's SetupVersion,
// guarded by an Adler-32 checksum. Binary form: an 8-byte header (magic,
// checksum of everything after it) and a binary archive. XML form: an XML
// archive of the categories alone, its checksum in the side file
// "<path>.checksum".
#pragma once

#include <cstdint>
#include <memory>

#include "VxFoundation/VxString.h"
#include "VxSetup/SetupVersion.h"

namespace Orvo {

class ConfigurationSet;
class VxArchive;
class VxProductInfo;
class VxSetupFileImpl;

class VxSetupFile {
 public:
  enum Format : std::uint8_t { Binary = 0, Xml = 1 };
  // Stored in _lastError; other programs log these numbers.
  enum Error : std::int32_t {
    ERROR_NONE = 0,
    ERROR_OPEN = 1,      // the file cannot be opened for reading
    ERROR_CREATE = 2,    // the file cannot be created
    ERROR_FORMAT = 3,    // wrong magic, no version entry, an archive failure
    ERROR_CHECKSUM = 4,  // the stored checksum does not match the data
    ERROR_VERSION = 5,   // the file was written by a newer configuration model
  };

  static constexpr std::uint32_t Magic = 0x35499004;
  static constexpr std::uint32_t HeaderSize = 8;

  // Any format but Binary and Xml throws VxException
  // "GVxSetupFile::createImpl(), unknown setup format!!".
  explicit VxSetupFile(std::uint8_t format);
  ~VxSetupFile();
  VxSetupFile(const VxSetupFile&) = delete;
  VxSetupFile& operator=(const VxSetupFile&) = delete;

  // Keeps a copy; create writes it as item 1 of a binary file.
  void setProductInfo(const VxProductInfo& info);

  // create and createInMemory require the product information and a closed
  // object (VXASSERT). Failures return false and leave the code in
  // lastError(); only construction throws. _lastError is cleared only at
  // construction and by a binary open that reached its file, so after a
  // failure the owner uses a new object.
  bool create(const VxString& path, std::uint8_t mode);
  bool createInMemory(std::uint32_t capacity, std::uint32_t growthStep);
  // A binary open leaves the file's SetupVersion in setupVersion(); it also
  // stays open after ERROR_FORMAT for a missing version and after
  // ERROR_VERSION, so that the owner can look before closing.
  bool open(const VxString& path);
  // Reads the caller's bytes in place; they must outlive the open object.
  bool openInMemory(const void* data, std::uint32_t size);
  // Writes the set's listed categories and the checksum. An archive failure
  // gives ERROR_FORMAT and false; the file stays open.
  bool save(const ConfigurationSet& set);
  // An XML file writes its document and its side file here.
  void close();

  std::uint8_t format() const { return format_; }
  std::int32_t lastError() const { return _lastError; }
  const SetupVersion& setupVersion() const { return setupVersion_; }
  // The open file's archive (null while closed): an opened XML file offers
  // its categories only through it.
  VxArchive* archive() const;
  // The product information written or read; null when there is none.
  const VxProductInfo* productInfo() const;
  VxSetupFileImpl& impl() const { return *_pImpl; }

  // "ERROR_NONE" ... "ERROR_VERSION"; "UNKNOWN" otherwise.
  static const char* errorName(std::int32_t code);

 private:
  friend class VxSetupFileImpl;
  void createImpl();

  std::uint8_t format_;
  std::int32_t _lastError = ERROR_NONE;
  SetupVersion setupVersion_;
  std::unique_ptr<VxSetupFileImpl> _pImpl;
};

}  // namespace Orvo
