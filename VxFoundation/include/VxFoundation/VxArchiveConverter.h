// Converts between the binary archive and the treed (XML) archive by walking
// the items: the same keys, types and values in the same order. Strings and
// arrays take each form's own encoding, so that an object reads the same
// from either form, and binary -> XML -> binary gives back the same bytes
// for archives written in the usual order.
#pragma once

#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxTreedArchive.h"

namespace Orvo {

class VxArchiveConverter {
 public:
  // Fills the treed archive's root from the whole binary archive. An object
  // holding exactly an unsigned 16-bit item 1 and, when that is not 0, a
  // binary item 2 of that many bytes becomes a string when the XML form
  // gives back exactly those bytes. Values that the XML form cannot carry
  // exactly (floating-point values beyond six decimals) are converted and
  // described in warnings. Throws VxException for damage or an unknown type.
  static void binaryToTreed(VxArchive& binary, VxTreedArchive& treed, std::vector<VxString>* warnings = nullptr);
  // Writes the treed archive's whole tree into the root of a binary archive:
  // string elements as strings, arrays of values as value arrays, arrays of
  // objects as object arrays. Throws VxException for a tree that has no
  // binary form (a key twice in one object, an array of mixed elements).
  static void treedToBinary(VxTreedArchive& treed, VxArchive& binary);
};

}  // namespace Orvo
