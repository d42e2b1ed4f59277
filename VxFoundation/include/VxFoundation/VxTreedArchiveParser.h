// The contract between a treed archive and the parser that reads its element
// tree from a stream and writes it back (the XML parser is the one in use).
// The delegate, the archive, receives the parsed elements.
#pragma once

#include <memory>

#include "VxFoundation/VxString.h"
#include "VxFoundation/VxTreedArchiveElement.h"

namespace Orvo {

class VxStream;

class VxTreedArchiveParserDelegate {
 public:
  virtual ~VxTreedArchiveParserDelegate() = default;
  // Appends child to parent's children and makes parent its parent.
  virtual void addChild(VxTreedArchiveElement& parent, std::unique_ptr<VxTreedArchiveElement> child) = 0;
  // Told about each element as its parse completes; the archive ignores it.
  virtual void elementParsed(VxTreedArchiveElement& element, int depth);
};

class VxTreedArchiveParser {
 public:
  virtual ~VxTreedArchiveParser();
  // Fills root from the stream's current position to its end; false with a
  // result text on failure (the tree is then as far as it was built).
  virtual bool parse(VxStream& stream, VxTreedArchiveElement& root) = 0;
  virtual bool save(VxStream& stream, const VxTreedArchiveElement& root) = 0;

  VxTreedArchiveParserDelegate* delegate() const { return delegate_; }
  void setDelegate(VxTreedArchiveParserDelegate* delegate) { delegate_ = delegate; }
  // What went wrong in the last parse or save; empty after a success.
  const VxString& resultText() const { return resultText_; }

 protected:
  VxTreedArchiveParserDelegate* delegate_ = nullptr;
  VxString resultText_;
};

}  // namespace Orvo
