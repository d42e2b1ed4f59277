#include "VxSetup/ConfigurationSet.h"

#include "VxFoundation/VxArchive.h"

namespace Orvo {

ConfigurationSet::ConfigurationSet(const VxProductInfo* productInfo, bool flag) : flag_(flag) {
  if (productInfo) productInfo_ = productInfo->copy();
}

ConfigurationSet::~ConfigurationSet() = default;

int ConfigurationSet::versionNumberOf(std::uint8_t type) {
  switch (type) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 13;
    case 8: return 6;
    case 9: return 7;
    case 10: return 8;
    case 11: return 9;
    case 12: return 11;
    case 13: return 10;
    case 14: return 12;
    default: return 0;
  }
}

const VxObject* ConfigurationSet::categoryObject(std::uint8_t type) const {
  return const_cast<ConfigurationSet*>(this)->categoryObject(type);
}

VxObject* ConfigurationSet::categoryObject(std::uint8_t type) {
  switch (type) {
    case 3: return &system_;
    case 4: return &camera_;
    case 5: return &network_;
    case 6: return &user_;
    case 7: return &audioAlarm_;
    case 8: return &audio_;
    case 9: return &alarmOut_;
    case 10: return &display_;
    case 11: return &remoteControl_;
    case 12: return &recording_;
    case 13: return &event_;
    case 14: return &video_;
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
  for (const auto& entry : categoryList_.list())
    if (BaseConfig* config = categoryConfig(entry.type())) config->bind(entry.type(), &entry.children());
}

void ConfigurationSet::writeCategories(VxArchive& archive, const ConfigurationCategory& categories) const {
  for (const auto& entry : categories.list())
    if (const VxObject* object = categoryObject(entry.type())) archive.writeObject(entry.type(), *object);
}

void ConfigurationSet::saveToArchive(VxArchive& archive) const {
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
