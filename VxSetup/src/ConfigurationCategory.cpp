/*
 * A category list for the configuration set: top-level categories by type, each with nested child
 * categories that are saved and loaded recursively as shared objects.
 */
#include "VxSetup/ConfigurationCategory.h"

#include "VxSetup/ArchiveLists.h"

namespace Orvo {

ConfigurationCategory::Category::~Category() = default;

VxObject* ConfigurationCategory::Category::clone() const { return new Category(*this); }  // caller owns

void ConfigurationCategory::Category::saveToArchive(VxArchive& archive) const {
  archive.writeUint8(1, type_);
  writeSharedObjects(archive, 2, children_);
}

void ConfigurationCategory::Category::loadFromArchive(VxArchive& archive) {
  NestingGuard guard(u"VxArchive: damaged archive (category nesting)");
  archive.readUint8(1, type_);
  // Each nested child is loaded through the shared factory as a new Category, and the nesting
  // guard is entered at each level.
  readSharedObjects(archive, 2, children_, [] { return std::make_shared<Category>(); });
}

std::shared_ptr<ConfigurationCategory::Category> ConfigurationCategory::Category::addChild(std::uint8_t type) {
  children_.push_back(std::make_shared<Category>(type));
  return children_.back();
}

ConfigurationCategory::~ConfigurationCategory() = default;

VxObject* ConfigurationCategory::clone() const { return new ConfigurationCategory(*this); }  // caller owns

void ConfigurationCategory::saveToArchive(VxArchive& archive) const {
  // An empty list writes no item 1.
  if (!list_.empty()) archive.writeObjects(1, list_);
  archive.writeBool(2, flag_);
}

void ConfigurationCategory::loadFromArchive(VxArchive& archive) {
  recordfields::readObjectArray(archive, 1, list_);
  archive.readBool(2, flag_);
}

// Callers shown here finish with the returned reference before the next add.
ConfigurationCategory::Category& ConfigurationCategory::add(std::uint8_t type) {
  list_.emplace_back(type);
  return list_.back();
}

}  // namespace Orvo
