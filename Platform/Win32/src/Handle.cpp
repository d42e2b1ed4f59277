#include <mutex>
#include <unordered_map>

#include "HandleTable.h"

namespace win32 {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<detail::KernelObject>> objects;
  std::uintptr_t next = 0x104;  // multiples of four, as Windows hands them out
};

Table& table() {
  static Table* t = new Table();  // outlives static destructors that close handles
  return *t;
}

}  // namespace

namespace detail {

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace detail

bool closeHandle(HANDLE handle) {
  std::shared_ptr<detail::KernelObject> object;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) {
      setLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // The object goes (and releases what it holds) outside the table's lock.
  object.reset();
  return true;
}

}  // namespace win32
