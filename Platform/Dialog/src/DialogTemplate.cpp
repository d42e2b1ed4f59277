/*
 * Keeps a locked registry of dialog templates by resource ID and parses binary template blocks
 * into the same DialogTemplate form. BlockReader reads little-endian words with a sticky failure
 * flag, so parseDialogTemplate reads the whole layout without checking each field and rejects the
 * result once at the end.
 */
#include "PlatformDialog/DialogTemplate.h"

#include <cstring>
#include <map>
#include <mutex>

namespace win32 {
namespace {

std::mutex gTemplatesMutex;
std::map<int, DialogTemplate>& templates() {
  static std::map<int, DialogTemplate> table;
  return table;
}

// Reads the little-endian units of a template block, refusing to run past
// its end.
class BlockReader {
 public:
  BlockReader(const void* block, std::size_t size) : data_(static_cast<const std::uint8_t*>(block)), size_(size) {}

  bool ok() const { return ok_; }
  std::uint16_t word() {
    if (!need(2)) return 0;
    // Low byte first: bytes 0x34, 0x12 give 0x1234. After any overrun the reader keeps returning
    // 0.
    const std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t dword() {
    const std::uint32_t low = word();
    return low | (static_cast<std::uint32_t>(word()) << 16);
  }
  std::int16_t shortValue() { return static_cast<std::int16_t>(word()); }
  std::u16string string() {
    std::u16string s;
    for (;;) {
      const std::uint16_t c = word();
      // Stops at the terminating zero word or at the end of the block, returning what was read up
      // to then.
      if (!ok_ || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // A string, or 0xFFFF and a number (returned through number).
  std::u16string stringOrNumber(std::optional<std::uint16_t>& number) {
    number.reset();
    if (!need(2)) return {};
    // A 0xFFFF marker means a number follows instead of text.
    if (data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) {
      pos_ += 2;
      number = word();
      return {};
    }
    return string();
  }
  // Rounds up to a multiple of four, so 5 becomes 8; this may step past the end, which the next
  // need then reports.
  void alignDword() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
  void skip(std::size_t n) {
    if (need(n)) pos_ += n;
  }

 private:
  bool need(std::size_t n) {
    // pos_ can exceed size_ after alignDword, so that is checked before the subtraction.
    if (!ok_ || pos_ > size_ || size_ - pos_ < n) ok_ = false;
    return ok_;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

void registerDialogTemplate(int resourceId, DialogTemplate dialogTemplate) {
  std::lock_guard lock(gTemplatesMutex);
  // Registering an ID again replaces its template.
  templates()[resourceId] = std::move(dialogTemplate);
}

std::optional<DialogTemplate> findDialogTemplate(int resourceId) {
  std::lock_guard lock(gTemplatesMutex);
  const auto it = templates().find(resourceId);
  if (it == templates().end()) return std::nullopt;
  // Returns a copy, so later registrations do not change a template already handed out.
  return it->second;
}

std::optional<DialogTemplate> parseDialogTemplate(const void* block, std::size_t size) {
  if (block == nullptr) return std::nullopt;
  BlockReader in(block, size);
  DialogTemplate t;
  t.style = in.dword();
  t.exStyle = in.dword();
  const std::uint16_t count = in.word();
  t.x = in.shortValue();
  t.y = in.shortValue();
  t.cx = in.shortValue();
  t.cy = in.shortValue();
  std::optional<std::uint16_t> number;
  // The menu and window class are read only to move past them.
  in.stringOrNumber(number);  // menu
  in.stringOrNumber(number);  // window class
  t.caption = in.stringOrNumber(number);
  if ((t.style & DS_SETFONT) != 0) {
    t.pointSize = in.word();
    t.fontFace = in.string();
  }
  for (std::uint16_t i = 0; i < count && in.ok(); ++i) {
    in.alignDword();
    DialogItemTemplate item;
    item.style = in.dword();
    item.exStyle = in.dword();
    item.x = in.shortValue();
    item.y = in.shortValue();
    item.cx = in.shortValue();
    item.cy = in.shortValue();
    item.id = in.word();
    item.className = in.stringOrNumber(number);
    if (number) {
      item.className = classNameOfAtom(*number);
      // An item class given by an atom that names no class makes the whole template fail.
      if (item.className.empty()) return std::nullopt;
    }
    item.text = in.stringOrNumber(number);
    if (number) {
      const std::string n = "#" + std::to_string(*number);
      // A numeric item text becomes '#' followed by the number, so 5 gives #5.
      item.text.assign(n.begin(), n.end());
    }
    // The count includes its own word.
    const std::uint16_t extra = in.word();
    // Values of 2 or less skip nothing.
    if (extra > 2) in.skip(extra - 2u);
    t.items.push_back(std::move(item));
  }
  if (!in.ok()) return std::nullopt;
  return t;
}

}  // namespace win32
