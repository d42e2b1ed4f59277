/*
 * Reads and writes setup files in one of two forms chosen at construction. VxSetupFile forwards
 * create, open, save and close to a binary or an XML implementation, which reports failures back
 * into the owner's _lastError through setError. The binary form starts with a magic word and an
 * adler32 checksum of the body, followed by an archive holding the product information as item 1
 * and the setup version as item 2. The XML form keeps its checksum in a side file next to the
 * document, written at close. Callers set the product information before creating, create or open
 * only once per close, and rely on close to release the lock, the streams and the stored product
 * information.
 */
#include "VxSetup/VxSetupFile.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxSetupFileImpl.h"

namespace Orvo {

// --- VxSetupFile ---------------------------------------------------------------------------

VxSetupFile::VxSetupFile(std::uint8_t format) : format_(format) { createImpl(); }

// Closing here releases the impl's lock count and lets the archive write out before the impl is
// destroyed.
VxSetupFile::~VxSetupFile() {
  if (_pImpl) _pImpl->close();
}

// Any format other than Binary or Xml throws, so the constructor itself fails for such a value.
void VxSetupFile::createImpl() {
  if (format_ == Binary)
    _pImpl = std::make_unique<VxSetupFileBinaryImpl>(this);
  else if (format_ == Xml)
    _pImpl = std::make_unique<VxSetupFileXmlImpl>(this);
  else
    throw VxException(u"GVxSetupFile::createImpl(), unknown setup format!!");
}

void VxSetupFile::setProductInfo(const VxProductInfo& info) { _pImpl->setProductInfo(info.copy()); }

bool VxSetupFile::create(const VxString& path, std::uint8_t mode) {
  // The binary form writes the product information as item 1 during create, so it must be set
  // beforehand.
  VXASSERT(_pImpl->productInfo() != 0, "productInfo should be set first!");
  VXASSERT(!_pImpl->stream(), "VxSetupFile is already initialized.");
  return _pImpl->create(path, mode);
}

bool VxSetupFile::createInMemory(std::uint32_t capacity, std::uint32_t growthStep) {
  VXASSERT(_pImpl->productInfo() != 0, "productInfo should be set first!");
  VXASSERT(!_pImpl->stream(), "VxSetupFile is already initialized.");
  return _pImpl->createInMemory(capacity, growthStep);
}

bool VxSetupFile::open(const VxString& path) {
  // A second open would leave the first file's lock and stream behind.
  VXASSERT(!_pImpl->stream(), "VxSetupFile is already initialized.");
  return _pImpl->open(path);
}

bool VxSetupFile::openInMemory(const void* data, std::uint32_t size) {
  VXASSERT(!_pImpl->stream(), "VxSetupFile is already initialized.");
  return _pImpl->openInMemory(data, size);
}

bool VxSetupFile::save(const ConfigurationSet& set) {
  // Save refuses to start on top of an earlier error. A category write that throws VxException
  // becomes ERROR_FORMAT and leaves the checksum unwritten.
  VXASSERT(_lastError == ERROR_NONE, "No Error Comfirm");
  VXASSERT(_pImpl->stream() != nullptr, "VxSetupFile is not open.");
  try {
    set.writeCategories(*_pImpl->archive(), set.categories());
  } catch (const VxException&) {
    _lastError = ERROR_FORMAT;
    return false;
  }
  // The checksum goes last so it covers the categories just written; for the XML form this call
  // does nothing, and the sum is written at close.
  _pImpl->writeChecksum();
  return true;
}

void VxSetupFile::close() { _pImpl->close(); }

// Null while nothing is created or opened, even though the impl's archive object exists then.
VxArchive* VxSetupFile::archive() const { return _pImpl->stream() ? _pImpl->archive() : nullptr; }

const VxProductInfo* VxSetupFile::productInfo() const { return _pImpl->productInfo().get(); }

// Names an error code for printing; any code outside the six known ones gives "UNKNOWN".
const char* VxSetupFile::errorName(std::int32_t code) {
  switch (code) {
    case ERROR_NONE: return "ERROR_NONE";
    case ERROR_OPEN: return "ERROR_OPEN";
    case ERROR_CREATE: return "ERROR_CREATE";
    case ERROR_FORMAT: return "ERROR_FORMAT";
    case ERROR_CHECKSUM: return "ERROR_CHECKSUM";
    case ERROR_VERSION: return "ERROR_VERSION";
    default: return "UNKNOWN";
  }
}

// --- VxSetupFileImpl -----------------------------------------------------------------------

VxSetupFileImpl::VxSetupFileImpl(VxSetupFile* owner) : owner_(owner), mutex_(false) {}

VxSetupFileImpl::~VxSetupFileImpl() = default;

// Each lock is counted so that unlockAll can release the mutex exactly as many times as it was
// taken.
void VxSetupFileImpl::lock() {
  mutex_.lock();
  ++lockCount_;
}

// With a count of zero this does nothing, which lets close run more than once or after a failed
// open.
void VxSetupFileImpl::unlockAll() {
  for (; lockCount_ > 0; --lockCount_) mutex_.unlock();
}

void VxSetupFileImpl::setError(std::int32_t code) { owner_->_lastError = code; }

SetupVersion& VxSetupFileImpl::ownerVersion() { return owner_->setupVersion_; }

// Locks before touching the file and, on failure, unlocks again and records ERROR_CREATE or
// ERROR_OPEN. On success the file stream wraps the file, but setting stream_ is left to the
// caller.
bool VxSetupFileImpl::lockAndOpenFile(const VxString& path, bool create) {
  lock();
  _fileName = path;
  auto file = std::make_unique<VxFile>();
  if (!(create ? file->create(path) : file->open(path, false))) {
    unlockAll();
    setError(create ? VxSetupFile::ERROR_CREATE : VxSetupFile::ERROR_OPEN);
    return false;
  }
  file_ = std::move(file);
  _fs = std::make_unique<VxFileStream>();
  _fs->init(file_.get());
  return true;
}

void VxSetupFileImpl::attachMemory(std::unique_ptr<VxMemoryStream> ms) {
  ms_ = std::move(ms);
  stream_ = ms_.get();
}

// The archive is closed first, while its stream and file still exist, because it may write its
// content out then. Clearing productInfo_ means setProductInfo must be called again before the
// next create.
void VxSetupFileImpl::close() {
  if (archive_) {
    try {
      archive_->close();
    } catch (const VxException&) {
      // The document could not be written out; the owner learns it from the
      // code, as close has no result of its own.
      setError(VxSetupFile::ERROR_FORMAT);
    }
  }
  _fs.reset();
  if (file_) {
    file_->close();
    file_.reset();
  }
  ms_.reset();
  unlockAll();
  _fileName = VxString();
  productInfo_.reset();
  stream_ = nullptr;
}

// Sums up to count bytes from the stream's current position, in chunks of at most 64 KiB. For
// count 100000 the buffer holds 65536 bytes and is read twice, 65536 then 34464 bytes. A count of
// zero allocates nothing and returns zlib's starting value.
std::uint32_t VxSetupFileImpl::adler32Of(VxStream& stream, std::uint32_t count) {
  uLong sum = ::adler32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> buffer(std::min<std::uint32_t>(count, 64 * 1024));
  while (count > 0) {
    const std::uint32_t want = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(buffer.size()));
    const std::uint32_t got = stream.read(buffer.data(), want);
    if (got == 0) break;  // a shorter stream simply gives another sum
    sum = ::adler32(sum, buffer.data(), got);
    count -= got;
  }
  return static_cast<std::uint32_t>(sum);
}

// --- binary form ---------------------------------------------------------------------------

VxSetupFileBinaryImpl::VxSetupFileBinaryImpl(VxSetupFile* owner) : VxSetupFileImpl(owner) {
  archive_ = std::make_unique<VxArchive>();
}

VxSetupFileBinaryImpl::~VxSetupFileBinaryImpl() = default;

bool VxSetupFileBinaryImpl::writeStart() {
  try {
    VxStream& s = *(_fs ? static_cast<VxStream*>(_fs.get()) : static_cast<VxStream*>(ms_.get()));
    s.writeUint32(VxSetupFile::Magic);
    s.writeUint32(checksum_);  // a placeholder until save
    // The archive begins after the magic and checksum words.
    archive_->open(&s, true);
    archive_->setSaveOnClose(true);
    archive_->writeObject(1, *productInfo_);
    archive_->writeObject(2, SetupVersion());
    stream_ = &s;
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  return owner_->lastError() == VxSetupFile::ERROR_NONE;
}

bool VxSetupFileBinaryImpl::create(const VxString& path, std::uint8_t mode) {
  if (!lockAndOpenFile(path, true)) return false;
  writing_ = true;
  mode_ = mode;
  return writeStart();
}

// growthStep is not used, and mode_ is always 1 for a memory file.
bool VxSetupFileBinaryImpl::createInMemory(std::uint32_t capacity, std::uint32_t /*growthStep*/) {
  lock();
  // The memory stream grows by its initial capacity; a zero capacity would
  // never grow.
  auto ms = std::make_unique<VxMemoryStream>();
  ms->init(std::max<std::uint32_t>(capacity, 64));
  ms_ = std::move(ms);
  writing_ = true;
  mode_ = 1;
  return writeStart();
}

bool VxSetupFileBinaryImpl::readStart() {
  try {
    VxStream& s = *stream_;
    std::uint32_t magic = 0;
    // The length is checked before any read, and the magic must come from a full four-byte read. A
    // short or foreign stream therefore fails with ERROR_FORMAT before the checksum is tried.
    if (s.length() < VxSetupFile::HeaderSize || s.readUint32(magic) != 4 || magic != VxSetupFile::Magic) {
      close();
      setError(VxSetupFile::ERROR_FORMAT);
      return false;
    }
    s.readUint32(checksum_);
    if (!testFileChecksum()) {
      close();
      setError(VxSetupFile::ERROR_CHECKSUM);
      return false;
    }
    archive_->open(&s, false);
    productInfo_ = readProductInfo(*archive_, 1);
    if (!archive_->findItem(2, VxArchive::TypeObject, 0)) {
      setError(VxSetupFile::ERROR_FORMAT);
      return false;
    }
    archive_->readObject(2, ownerVersion());
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  // A file whose version is newer than this code's SetupVersion gives ERROR_VERSION. This check
  // runs only after all reads succeeded, and it leaves the file open.
  if (SetupVersion().isOlderThan(ownerVersion())) {
    setError(VxSetupFile::ERROR_VERSION);
    return false;
  }
  return true;
}

bool VxSetupFileBinaryImpl::open(const VxString& path) {
  if (!lockAndOpenFile(path, false)) return false;
  setError(VxSetupFile::ERROR_NONE);
  writing_ = false;
  mode_ = 0;
  stream_ = _fs.get();
  return readStart();
}

bool VxSetupFileBinaryImpl::openInMemory(const void* data, std::uint32_t size) {
  lock();
  writing_ = false;
  mode_ = 0;
  // Borrowed memory is only read: the binary archive writes nothing on close.
  auto ms = std::make_unique<VxMemoryStream>(const_cast<void*>(data), size);
  // Advancing over the borrowed bytes and seeking back to 0 leaves the read position at the start
  // of the data for readStart.
  ms->advance(size);
  ms->seek(0);
  attachMemory(std::move(ms));
  return readStart();
}

// Reads the stored sum at offset 4, then sums length minus HeaderSize bytes from the position just
// after it; the caller's position is restored afterwards.
bool VxSetupFileBinaryImpl::testFileChecksum() {
  VxStream& s = *stream_;
  const std::uint32_t position = s.position();
  const std::uint32_t length = s.length();
  if (length < VxSetupFile::HeaderSize) return false;
  s.seek(4);
  std::uint32_t stored = 0;
  s.readUint32(stored);
  const std::uint32_t computed = adler32Of(s, length - VxSetupFile::HeaderSize);
  s.seek(position);
  return stored == computed;
}

// Sums from HeaderSize to the end and stores the result in checksum_ and at offset 4, then returns
// to the caller's position. A stream shorter than the header is left untouched.
void VxSetupFileBinaryImpl::writeChecksum() {
  VxStream& s = *stream_;
  const std::uint32_t position = s.position();
  const std::uint32_t length = s.length();
  if (length < VxSetupFile::HeaderSize) return;
  s.seek(VxSetupFile::HeaderSize);
  checksum_ = adler32Of(s, length - VxSetupFile::HeaderSize);
  s.seek(4);
  s.writeUint32(checksum_);
  s.seek(position);
}

// --- XML form ------------------------------------------------------------------------------

VxSetupFileXmlImpl::VxSetupFileXmlImpl(VxSetupFile* owner)
    : VxSetupFileImpl(owner), parser_(std::make_unique<VxXmlArchiveParser>()) {
  // The archive keeps the parser's raw pointer, so the parser must outlive it.
  archive_ = std::make_unique<VxXmlArchive>(parser_.get());
}

VxSetupFileXmlImpl::~VxSetupFileXmlImpl() {
  close();
  archive_.reset();  // before the parser it uses
}

// The side file's name is the document path with ".checksum" appended, so "a.xml" gives
// "a.xml.checksum".
VxString VxSetupFileXmlImpl::checksumPath(const VxString& path) {
  VxString p = path;
  p += u".checksum";
  return p;
}

bool VxSetupFileXmlImpl::create(const VxString& path, std::uint8_t mode) {
  if (!lockAndOpenFile(path, true)) return false;
  writing_ = true;
  mode_ = mode;
  try {
    archive_->open(_fs.get(), true);
    archive_->setSaveOnClose(true);
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  stream_ = _fs.get();
  sideFileDue_ = true;
  return true;
}

// Memory documents never set sideFileDue_, so they get no side file and no checksum check.
bool VxSetupFileXmlImpl::createInMemory(std::uint32_t capacity, std::uint32_t /*growthStep*/) {
  lock();
  auto ms = std::make_unique<VxMemoryStream>();
  ms->init(std::max<std::uint32_t>(capacity, 64));
  writing_ = true;
  mode_ = 1;
  attachMemory(std::move(ms));
  try {
    archive_->open(stream_, true);
    archive_->setSaveOnClose(true);
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  return true;
}

bool VxSetupFileXmlImpl::open(const VxString& path) {
  if (!lockAndOpenFile(path, false)) return false;
  writing_ = false;
  mode_ = 0;
  stream_ = _fs.get();
  try {
    // The side file is checked before the archive parses anything; a missing or unequal side file
    // fails as ERROR_CHECKSUM.
    if (!testFileChecksum()) {
      close();
      setError(VxSetupFile::ERROR_CHECKSUM);
      return false;
    }
    archive_->open(_fs.get(), false);
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  sideFileDue_ = true;
  return true;
}

bool VxSetupFileXmlImpl::openInMemory(const void* data, std::uint32_t size) {
  lock();
  writing_ = false;
  mode_ = 0;
  auto ms = std::make_unique<VxMemoryStream>(const_cast<void*>(data), size);
  ms->advance(size);
  ms->seek(0);
  attachMemory(std::move(ms));
  try {
    archive_->open(stream_, false);
  } catch (const VxException&) {
    close();
    setError(VxSetupFile::ERROR_FORMAT);
    return false;
  }
  return true;
}

// Sums the whole document from offset 0 and compares the result with the first four bytes of the
// side file. A missing side file, or one shorter than four bytes, counts as a mismatch.
bool VxSetupFileXmlImpl::testFileChecksum() {
  VXASSERT(!_fileName.isEmpty() && _fs && _fs->file(), "Not a filestream");
  const std::uint32_t position = _fs->position();
  const std::uint32_t length = _fs->length();
  _fs->seek(0);
  const std::uint32_t computed = adler32Of(*_fs, length);
  _fs->seek(position);
  VxFile side;
  if (!side.open(checksumPath(_fileName), false)) return false;
  VxFileStream ss;
  ss.init(&side);
  std::uint32_t stored = 0;
  const bool complete = ss.readUint32(stored) == 4;
  side.close();
  return complete && stored == computed;
}

// The XML sum lives in the side file written at close, so the call made after save has nothing to
// do.
void VxSetupFileXmlImpl::writeChecksum() {}

// A side file that cannot be created or written sets ERROR_CREATE; the document itself stays as it
// is.
void VxSetupFileXmlImpl::writeChecksumFile() {
  const std::uint32_t position = _fs->position();
  const std::uint32_t length = _fs->length();
  _fs->seek(0);
  const std::uint32_t sum = adler32Of(*_fs, length);
  _fs->seek(position);
  VxFile side;
  if (!side.create(checksumPath(_fileName))) {
    setError(VxSetupFile::ERROR_CREATE);
    return;
  }
  VxFileStream ss;
  ss.init(&side);
  if (ss.writeUint32(sum) != 4) setError(VxSetupFile::ERROR_CREATE);
  side.close();
}

void VxSetupFileXmlImpl::close() {
  if (archive_) {
    try {
      archive_->close();
    } catch (const VxException&) {
      setError(VxSetupFile::ERROR_FORMAT);
      sideFileDue_ = false;  // never vouch for a half-written document
    }
  }
  // The archive was closed first so that the sum covers the document as finally written. The side
  // file is written only for a disk file that is still open.
  if (sideFileDue_ && !_fileName.isEmpty() && file_ && file_->isOpen()) writeChecksumFile();
  sideFileDue_ = false;
  VxSetupFileImpl::close();
}

}  // namespace Orvo
