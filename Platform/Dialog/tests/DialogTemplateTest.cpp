// In-memory templates in the binary layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PlatformDialog/DialogTemplate.h"

namespace win32 {
namespace {

class Block {
 public:
  Block& word(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Block& dword(std::uint32_t v) { return word(v & 0xFFFF).word(v >> 16); }
  Block& text(std::u16string_view s) {
    for (char16_t c : s) word(c);
    return word(0);
  }
  Block& align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

Block twoItemTemplate() {
  Block b;
  b.dword(WS_POPUP | WS_CAPTION | DS_SETFONT).dword(WS_EX_TOPMOST).word(2);
  b.word(10).word(20).word(200).word(100);
  b.word(0).word(0).text(u"Caption \uD55C");
  b.word(9).text(u"MS Sans Serif");
  b.align().dword(WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON).dword(0).word(5).word(6).word(50).word(14).word(IDOK);
  b.word(0xFFFF).word(AtomButton).text(u"&OK").word(0);
  // The second names its class and carries creation data, which is skipped.
  b.align().dword(WS_CHILD).dword(WS_EX_CLIENTEDGE).word(1).word(2).word(3).word(4).word(1001);
  b.text(u"SysListView32").word(0xFFFF).word(130).word(4).word(0xBEEF);
  return b;
}

TEST(DialogTemplateTest, ReadsHeaderFontAndItems) {
  const Block b = twoItemTemplate();
  const std::optional<DialogTemplate> t = parseDialogTemplate(b.bytes().data(), b.bytes().size());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->style, WS_POPUP | WS_CAPTION | DS_SETFONT);
  EXPECT_EQ(t->exStyle, WS_EX_TOPMOST);
  EXPECT_EQ(t->cx, 200);
  EXPECT_EQ(t->caption, u"Caption \uD55C");
  EXPECT_EQ(t->pointSize, 9);
  EXPECT_EQ(t->fontFace, u"MS Sans Serif");
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[0].className, WC_BUTTON);
  EXPECT_EQ(t->items[0].text, u"&OK");
  EXPECT_EQ(t->items[0].id, IDOK);
  EXPECT_EQ(t->items[0].cy, 14);
  EXPECT_EQ(t->items[1].className, u"SysListView32");
  EXPECT_EQ(t->items[1].text, u"#130");
  EXPECT_EQ(t->items[1].exStyle, WS_EX_CLIENTEDGE);
}

TEST(DialogTemplateTest, RefusesBlocksThatEndEarlyOrNameUnknownClasses) {
  const Block b = twoItemTemplate();
  for (std::size_t size : {std::size_t{0}, std::size_t{17}, b.bytes().size() - 3}) {
    EXPECT_FALSE(parseDialogTemplate(b.bytes().data(), size)) << size;
  }
  Block unknown;
  unknown.dword(0).dword(0).word(1).word(0).word(0).word(10).word(10).word(0).word(0).word(0);
  unknown.align().dword(WS_CHILD).dword(0).word(0).word(0).word(1).word(1).word(7).word(0xFFFF).word(0x99).word(0).word(0);
  EXPECT_FALSE(parseDialogTemplate(unknown.bytes().data(), unknown.bytes().size()));
}

}  // namespace
}  // namespace win32
