// An owned, zero-filled array of plain elements whose size is fixed when it is
// made: the buffers that Win32-style calls fill (paths, registry data) without
// a caller having to free anything.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace rova {

template <class T>
class primitive_buf {
  static_assert(std::is_trivially_copyable_v<T>, "primitive_buf holds plain data only");

 public:
  primitive_buf() = default;
  // count elements, every one of them zero.
  explicit primitive_buf(std::size_t count) { reset(count); }

  primitive_buf(primitive_buf&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  primitive_buf& operator=(primitive_buf&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  primitive_buf(const primitive_buf&) = delete;
  primitive_buf& operator=(const primitive_buf&) = delete;

  // Drops the contents and makes count zero elements.
  void reset(std::size_t count) {
    data_ = count != 0 ? std::make_unique<T[]>(count) : nullptr;
    size_ = count;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace rova
