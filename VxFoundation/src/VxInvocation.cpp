/*
 * Represents a call as a target name, a selector name and an argument list held in stream_ through
 * archive_, which is opened on it. Each constructor and each load leaves the archive open on
 * stream_ at position 0. A new invocation creates an empty archive, while a copy or a loaded one
 * reopens the stored bytes without creating. Saving writes target, selector and the argument
 * stream in that order, and toString lists the top-level arguments in call syntax.
 */
#include "VxFoundation/VxInvocation.h"

#include <cstring>
#include <memory>

namespace Orvo {

VxInvocation::VxInvocation() { openArguments(true); }

VxInvocation::VxInvocation(const VxString& target, const VxString& selector)
    : target_(target), selector_(selector) {
  openArguments(true);
}

VxInvocation::VxInvocation(const VxInvocation& other)
    : VxObject(other), target_(other.target_), selector_(other.selector_), stream_(other.stream_) {
  openArguments(false);
}

VxInvocation& VxInvocation::operator=(const VxInvocation& other) {
  if (this != &other) {
    target_ = other.target_;
    selector_ = other.selector_;
    stream_ = other.stream_;
    openArguments(false);
  }
  return *this;
}

VxInvocation::~VxInvocation() = default;

// With create true, a fresh stream is set up via init(32, true, 0). A copied or loaded stream that
// is empty is handled as new too, initialised only if not already open. In every case the stream
// is rewound before the archive opens on it, and the archive is set to save on close.
void VxInvocation::openArguments(bool create) {
  if (create) {
    stream_.init(32, true, 0);
  } else if (stream_.length() == 0) {
    // Nothing was stored (an invocation saved without arguments): start afresh.
    if (!stream_.isOpen()) stream_.init(32, true, 0);
    create = true;
  }
  stream_.seek(0);
  archive_.open(&stream_, create);
  archive_.setSaveOnClose(true);
}

// Returns a heap copy owned by the caller.
VxObject* VxInvocation::clone() const { return std::make_unique<VxInvocation>(*this).release(); }

void VxInvocation::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, target_);
  archive.writeObject(2, selector_);
  archive.writeObject(3, stream_);
}

// Closes the archive before stream_ is reset and refilled, then reopens it on the loaded
// arguments; keys 1 to 3 match saveToArchive.
void VxInvocation::loadFromArchive(VxArchive& archive) {
  archive_.close();
  stream_.reset();
  archive.readObject(1, target_);
  archive.readObject(2, selector_);
  archive.readObject(3, stream_);
  openArguments(false);
}

void VxInvocation::saveToStream(VxStream& stream) const {
  target_.saveToStream(stream);
  selector_.saveToStream(stream);
  stream_.saveToStream(stream);
}

// Reads in the order saveToStream writes: target, selector, arguments.
void VxInvocation::loadFromStream(VxStream& stream) {
  archive_.close();
  stream_.reset();
  target_.loadFromStream(stream);
  selector_.loadFromStream(stream);
  stream_.loadFromStream(stream);
  openArguments(false);
}

namespace {

// Turns scanned archive items into a comma-separated list. Items inside object arguments (depth
// non-zero) are skipped, objects and binaries print as placeholders, and numbers print in decimal
// or %g.
class ArgumentScanner : public VxArchive::Scanner {
 public:
  VxString text;
  void item(std::uint8_t, std::uint8_t type, const void* value) override {
    if (depth != 0) return;  // the inside of an object argument
    // The separator precedes every item but the first, so an item with no value still leaves a ",
    // " behind.
    if (count_++) text += u", ";
    switch (type) {
      case VxArchive::TypeObject: text += u"[object]"; return;
      case VxArchive::TypeBinary: text += u"[binary]"; return;
      default: break;
    }
    if (!value) return;
    switch (type) {
      case VxArchive::TypeBool: text += load<std::uint8_t>(value) ? u"true" : u"false"; break;
      case VxArchive::TypeInt8: text.appendFormat(u"%d", load<std::int8_t>(value)); break;
      case VxArchive::TypeUint8: text.appendFormat(u"%u", load<std::uint8_t>(value)); break;
      case VxArchive::TypeInt16: text.appendFormat(u"%d", load<std::int16_t>(value)); break;
      case VxArchive::TypeUint16: text.appendFormat(u"%u", load<std::uint16_t>(value)); break;
      case VxArchive::TypeInt32: text.appendFormat(u"%d", load<std::int32_t>(value)); break;
      case VxArchive::TypeUint32: text.appendFormat(u"%u", load<std::uint32_t>(value)); break;
      case VxArchive::TypeInt64: text.appendFormat(u"%lld", load<std::int64_t>(value)); break;
      case VxArchive::TypeUint64: text.appendFormat(u"%llu", load<std::uint64_t>(value)); break;
      case VxArchive::TypeFloat32: text.appendFormat(u"%g", load<float>(value)); break;
      case VxArchive::TypeFloat64: text.appendFormat(u"%g", load<double>(value)); break;
      default: break;
    }
  }

 private:
  template <class T>
  static T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int count_ = 0;
};

}  // namespace

// Produces target.selector(arguments), e.g. view.setSize(10, 20) for two Int32 arguments.
VxString VxInvocation::toString() const {
  ArgumentScanner arguments;
  archive_.scan(arguments);
  return VxString::formatted(u"%@.%@(%@)", target_, selector_, arguments.text);
}

}  // namespace Orvo
