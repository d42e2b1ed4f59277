// The argument side of VxString's formatting language. Arguments are captured
// by type (never through C varargs), so each directive can check that it got
// what it expects; a mismatch is a programming error and ends the process,
// as an unknown directive does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Orvo {

class VxObject;
class VxString;

class VxFormatArg {
 public:
  enum class Kind : std::uint8_t {
    Signed,    // any signed integer, char and bool included
    Unsigned,  // any unsigned integer, char16_t and char32_t included
    Double,    // float and double
    Narrow,    // zero-terminated or sized 8-bit text (null allowed)
    Wide,      // sized 16-bit text (null allowed)
    String,    // a VxString: its text for "%S"/"%s", itself for "%@"
    Object,    // a VxObject (null allowed)
    Pointer,   // any other pointer
  };

  template <class T>
  VxFormatArg(const T& value) {  // NOLINT: implicit by design
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::Signed;
      i_ = value ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char16_t> || std::is_same_v<U, char32_t> ||
                         std::is_same_v<U, wchar_t>) {
      kind_ = Kind::Unsigned;
      u_ = static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_enum_v<U>) {
      using B = std::underlying_type_t<U>;
      if constexpr (std::is_signed_v<B>) {
        kind_ = Kind::Signed;
        i_ = static_cast<std::int64_t>(value);
      } else {
        kind_ = Kind::Unsigned;
        u_ = static_cast<std::uint64_t>(value);
      }
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind_ = Kind::Signed;
      i_ = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<U>) {
      kind_ = Kind::Unsigned;
      u_ = static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::Double;
      d_ = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
      kind_ = Kind::Pointer;
      p_ = nullptr;
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
      kind_ = Kind::Narrow;
      s8_ = value.data();
      n_ = value.size();
    } else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::u16string_view>) {
      kind_ = Kind::Wide;
      s16_ = value.data();
      n_ = value.size();
    } else if constexpr (std::is_array_v<U>) {
      using E = std::remove_cv_t<std::remove_extent_t<U>>;
      static_assert(std::is_same_v<E, char> || std::is_same_v<E, char16_t>,
                    "arrays are formatted only as text");
      setText(static_cast<const E*>(value));
    } else if constexpr (std::is_pointer_v<U>) {
      using P = std::remove_cv_t<std::remove_pointer_t<U>>;
      if constexpr (std::is_same_v<P, char> || std::is_same_v<P, char16_t>) {
        setText(static_cast<const P*>(value));
      } else if constexpr (std::is_base_of_v<VxObject, P>) {
        setObject(value, isVxString<P>());
      } else {
        kind_ = Kind::Pointer;
        p_ = static_cast<const void*>(value);
      }
    } else if constexpr (std::is_base_of_v<VxObject, U>) {
      setObject(&value, isVxString<U>());
    } else {
      static_assert(sizeof(U) == 0, "this type cannot be formatted");
    }
  }

  Kind kind() const { return kind_; }
  std::int64_t asSigned() const { return kind_ == Kind::Signed ? i_ : static_cast<std::int64_t>(u_); }
  std::uint64_t asUnsigned() const { return kind_ == Kind::Signed ? static_cast<std::uint64_t>(i_) : u_; }
  double asDouble() const;
  const char* narrow() const { return s8_; }
  const char16_t* wide() const { return s16_; }
  std::size_t size() const { return n_; }
  const VxObject* object() const { return static_cast<const VxObject*>(p_); }
  const void* pointer() const { return p_; }

 private:
  template <class P>
  static constexpr bool isVxString() {
    return std::is_base_of_v<VxString, P>;
  }
  void setText(const char* s);
  void setText(const char16_t* s);
  void setObject(const VxObject* o, bool isString);

  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double d_;
    const char* s8_;
    const char16_t* s16_;
    const void* p_;
  };
  std::size_t n_ = 0;
  // For Kind::String: the text, so that "%S" needs no virtual call.
  const char16_t* text_ = nullptr;
  friend class VxFormatter;
};

// A view of the captured arguments of one format call.
struct VxFormatArgs {
  const VxFormatArg* args = nullptr;
  std::size_t count = 0;
};

}  // namespace Orvo
