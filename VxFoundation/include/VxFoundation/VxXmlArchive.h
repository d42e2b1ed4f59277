// The treed archive stored as an XML document: configuration files in XML
// form are written and read through it. The document layout is a file format
// shared with other programs (docs/archive-formats.md).
#pragma once

#include "VxFoundation/VxTreedArchive.h"
#include "VxFoundation/VxXmlArchiveParser.h"

namespace Orvo {

class VxXmlArchive : public VxTreedArchive {
 public:
  // The parser stays the creator's and must outlive the archive.
  explicit VxXmlArchive(VxXmlArchiveParser* parser);
  ~VxXmlArchive() override;

  // The document the tree would be saved as.
  VxString toString() const override;
};

}  // namespace Orvo
