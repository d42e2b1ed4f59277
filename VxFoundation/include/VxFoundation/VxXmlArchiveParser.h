// Reads an XML document into a treed archive's element tree and writes the
// tree back as a document. Reading is lenient about letter case of tags and
// attribute names; writing always produces the one canonical layout.
#pragma once

#include <string>

#include "VxFoundation/VxTreedArchiveParser.h"

namespace Orvo {

class VxXmlArchiveParser : public VxTreedArchiveParser {
 public:
  // Documents nested deeper than this are refused before parsing, so that
  // no input can exhaust the stack of the recursive reader.
  static constexpr int MaxDepth = 1000;

  VxXmlArchiveParser();
  ~VxXmlArchiveParser() override;

  // Reads from the stream's position to its end. A document that is not
  // well-formed XML throws VxException "VxXmlArchiveParser::parse", code 0;
  // a well-formed one that is not an archive returns false with a
  // "ParserResult::..." result text.
  bool parse(VxStream& stream, VxTreedArchiveElement& root) override;
  // Writes the document; a failure is VxException "VxXmlArchiveParser::save".
  bool save(VxStream& stream, const VxTreedArchiveElement& root) override;

  // The document text of a tree, as save writes it (UTF-8).
  std::string document(const VxTreedArchiveElement& root);

  // Documents in the layout save writes are read in one pass straight from
  // their text when the delegate is a treed archive and the root is fresh;
  // every other document, and every one that fails, goes through the general
  // XML reader, which decides the result. Both give the same tree. Off, the
  // general reader reads everything (for comparing the two).
  void setDirectReading(bool on) { directReading_ = on; }
  bool directReading() const { return directReading_; }

 private:
  bool parseLoop(const void* node, VxTreedArchiveElement& element, VxTreedArchiveElement::Pool& pool);
  void saveLoop(std::string& out, const VxTreedArchiveElement& element, int depth);

  std::string rootTag_;
  bool directReading_ = true;
};

}  // namespace Orvo
