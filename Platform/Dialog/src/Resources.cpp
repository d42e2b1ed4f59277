#include "PlatformDialog/Resources.h"

#include <map>
#include <mutex>

namespace win32 {
namespace {

std::mutex gImagesMutex;
std::map<std::string, ImageResource>& images() {
  static std::map<std::string, ImageResource> table;
  return table;
}

}  // namespace

std::string resourceName(int resourceId) { return "#" + std::to_string(resourceId); }

void registerImageResource(ImageResource image) {
  std::lock_guard lock(gImagesMutex);
  std::string name = image.name;
  images()[name] = std::move(image);
}

std::optional<ImageResource> findImageResource(const std::string& name) {
  std::lock_guard lock(gImagesMutex);
  const auto it = images().find(name);
  if (it == images().end()) return std::nullopt;
  return it->second;
}

bool isStockIcon(const std::string& name) {
  return name == IDI_APPLICATION || name == IDI_ERROR || name == IDI_QUESTION || name == IDI_WARNING ||
         name == IDI_INFORMATION;
}

}  // namespace win32
