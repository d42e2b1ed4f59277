// The category list of a configuration: which categories it carries and,
// inside each, which sub-items, in the order they are stored. The list is
// itself stored with the configuration, so that a reader knows what to read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VxFoundation/VxObject.h"

namespace Orvo {

// The type numbers of the twelve configuration categories. A category is
// stored under its type as the archive item number, and the list records the
// type, so the numbers are part of every setup file.
enum class CategoryType : std::uint8_t {
  System = 3,
  Camera = 4,
  Network = 5,
  User = 6,
  AudioAlarm = 7,
  Audio = 8,
  AlarmOut = 9,
  Display = 10,
  RemoteControl = 11,
  Recording = 12,
  Event = 13,
  Video = 14,
};

inline constexpr std::uint8_t FirstCategoryType = static_cast<std::uint8_t>(CategoryType::System);
inline constexpr std::uint8_t LastCategoryType = static_cast<std::uint8_t>(CategoryType::Video);

class ConfigurationCategory : public VxObject {
 public:
  // One node of the list: a category type on the top level, the number of a
  // sub-item inside its category below it. Copies share the children.
  class Category : public VxObject {
   public:
    explicit Category(std::uint8_t type = 0) : type_(type) {}
    Category(const Category&) = default;
    Category& operator=(const Category&) = default;
    ~Category() override;
    VxObject* clone() const override;

    // Item 1 the type, item 2 the children (only when there are any).
    void saveToArchive(VxArchive& archive) const override;
    void loadFromArchive(VxArchive& archive) override;

    std::shared_ptr<Category> addChild(std::uint8_t type);
    std::uint8_t type() const { return type_; }
    void setType(std::uint8_t type) { type_ = type; }
    const std::vector<std::shared_ptr<Category>>& children() const { return children_; }

   private:
    std::uint8_t type_;
    std::vector<std::shared_ptr<Category>> children_;
  };

  ConfigurationCategory() = default;
  ConfigurationCategory(const ConfigurationCategory&) = default;
  ConfigurationCategory& operator=(const ConfigurationCategory&) = default;
  ~ConfigurationCategory() override;
  VxObject* clone() const override;

  // Item 1 the list (only when not empty), item 2 the flag.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;

  // Appends a top-level entry; the reference lives until the list changes.
  Category& add(std::uint8_t type);
  Category& add(CategoryType type) { return add(static_cast<std::uint8_t>(type)); }
  std::vector<Category>& list() { return list_; }
  const std::vector<Category>& list() const { return list_; }
  bool flag() const { return flag_; }
  void setFlag(bool flag) { flag_ = flag; }

 private:
  bool flag_ = false;
  std::vector<Category> list_;
};

}  // namespace Orvo
