#include "VxFoundation/VxXmlArchive.h"

namespace Orvo {

VxXmlArchive::VxXmlArchive(VxXmlArchiveParser* parser) : VxTreedArchive(parser, false) {}

VxXmlArchive::~VxXmlArchive() = default;

VxString VxXmlArchive::toString() const {
  // A parser of its own, so that the archive's parser keeps its result text.
  VxXmlArchiveParser writer;
  return VxString::fromUtf8(writer.document(root()));
}

}  // namespace Orvo
