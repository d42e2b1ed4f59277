/*
 * Holds the product information, the category list, version data and one object per category type.
 * The list decides which categories are bound, saved and loaded. Saving writes the list and header
 * items first and then each listed category under its type number. Loading reads the list, rebinds
 * the categories, and only then reads them and sets each one's version.
 */
#include "VxSetup/ConfigurationSet.h"

#include "VxFoundation/VxArchive.h"

namespace Orvo {

ConfigurationSet::ConfigurationSet(const VxProductInfo* productInfo, bool flag) : flag_(flag) {
  if (productInfo) productInfo_ = productInfo->copy();
}

ConfigurationSet::~ConfigurationSet() = default;

// Gives each category's slot in setupVersion_; the numbers differ from the category's position
// here, for example Event uses slot 10 and Recording slot 11.
int ConfigurationSet::versionNumberOf(std::uint8_t type) {
  switch (static_cast<CategoryType>(type)) {
    case CategoryType::System: return 1;
    case CategoryType::Camera: return 2;
    case CategoryType::Network: return 3;
    case CategoryType::User: return 4;
    case CategoryType::AudioAlarm: return 13;
    case CategoryType::Audio: return 6;
    case CategoryType::AlarmOut: return 7;
    case CategoryType::Display: return 8;
    case CategoryType::RemoteControl: return 9;
    case CategoryType::Recording: return 11;
    case CategoryType::Event: return 10;
    case CategoryType::Video: return 12;
    default: return 0;
  }
}

const VxObject* ConfigurationSet::categoryObject(std::uint8_t type) const {
  // Reuses the non-const switch so both overloads map types identically.
  return const_cast<ConfigurationSet*>(this)->categoryObject(type);
}

VxObject* ConfigurationSet::categoryObject(std::uint8_t type) {
  switch (static_cast<CategoryType>(type)) {
    case CategoryType::System: return &system_;
    case CategoryType::Camera: return &camera_;
    case CategoryType::Network: return &network_;
    case CategoryType::User: return &user_;
    case CategoryType::AudioAlarm: return &audioAlarm_;
    case CategoryType::Audio: return &audio_;
    case CategoryType::AlarmOut: return &alarmOut_;
    case CategoryType::Display: return &display_;
    case CategoryType::RemoteControl: return &remoteControl_;
    case CategoryType::Recording: return &recording_;
    case CategoryType::Event: return &event_;
    case CategoryType::Video: return &video_;
    default: return nullptr;
  }
}

BaseConfig* ConfigurationSet::categoryConfig(std::uint8_t type) {
  return dynamic_cast<BaseConfig*>(categoryObject(type));
}

void ConfigurationSet::setCategories(const ConfigurationCategory& categories) {
  categoryList_ = categories;
  bindCategories();
}

void ConfigurationSet::bindCategories() {
  // A category bound by an earlier list would otherwise keep pointing into
  // entries that no longer exist.
  for (std::uint8_t type = 3; type <= 14; ++type) categoryConfig(type)->unbind();
  // Each binding stores a pointer into categoryList_, so the list has to be rebound whenever it is
  // replaced, as setCategories and loadFromArchive do.
  for (const auto& entry : categoryList_.list())
    if (BaseConfig* config = categoryConfig(entry.type())) config->bind(entry.type(), &entry.children());
}

void ConfigurationSet::writeCategories(VxArchive& archive, const ConfigurationCategory& categories) const {
  for (const auto& entry : categories.list())
    if (const VxObject* object = categoryObject(entry.type())) archive.writeObject(entry.type(), *object);
}

void ConfigurationSet::saveToArchive(VxArchive& archive) const {
  // The category list is written first so a reader can bind categories before their items.
  archive.writeObject(255, categoryList_);
  archive.writeObject(2, setupVersion_);
  archive.writeBool(252, flag_);
  archive.writeObject(253, validValues_);
  writeCategories(archive, categoryList_);
}

void ConfigurationSet::loadFromArchive(VxArchive& archive) {
  archive.readObject(255, categoryList_);
  archive.readObject(2, setupVersion_);
  archive.readBool(252, flag_);
  archive.readObject(253, validValues_);
  // Must run after the list is read and before readCategories, since the divided categories read
  // only their bound children.
  bindCategories();
  readCategories(archive);
  for (const auto& entry : categoryList_.list())
    if (BaseConfig* config = categoryConfig(entry.type()))
      config->setVersion(setupVersion_.value(versionNumberOf(entry.type())));
}

void ConfigurationSet::readCategories(VxArchive& archive) {
  for (const auto& entry : categoryList_.list())
    if (VxObject* object = categoryObject(entry.type())) archive.readObject(entry.type(), *object);
}

}  // namespace Orvo
