#include <gtest/gtest.h>

#include "ZorlaTesting/MachineFixture.h"
#include "SetupUtil/RegistryUtil.h"

namespace {

class RegistryUtilTest : public win32::testing::MachineFixture {};

}  // namespace

TEST_F(RegistryUtilTest, StringsAndNumbersRoundTrip) {
  using namespace setup;
  ASSERT_EQ(writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Path", u"C:\\Tavro"), 0u);
  ASSERT_EQ(writeNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", 4096), 0u);

  std::unique_ptr<char16_t[]> text;
  ASSERT_EQ(readString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Path", win32::KEY_READ, text), 0u);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::u16string(text.get()), u"C:\\Tavro");

  DWORD number = 0;
  ASSERT_EQ(readNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", number), 0u);
  EXPECT_EQ(number, 4096u);

  // The string went in with its terminating zero, as REG_SZ.
  win32::RegKey key;
  ASSERT_EQ(key.open(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA"), 0u);
  DWORD type = 0, size = 0;
  ASSERT_EQ(win32::regQueryValueEx(key.get(), u"Path", &type, nullptr, &size), 0u);
  EXPECT_EQ(type, win32::REG_SZ);
  EXPECT_EQ(size, 9 * sizeof(char16_t));
}

TEST_F(RegistryUtilTest, MissingValuesReturnTheErrorAndAllocateNothing) {
  using namespace setup;
  std::unique_ptr<char16_t[]> text(new char16_t[1]{u'x'});
  EXPECT_EQ(readString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", u"Path", win32::KEY_READ, text),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text);
  ASSERT_EQ(writeNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"N", 1), 0u);
  EXPECT_EQ(readString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Path", win32::KEY_READ, text),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text);
  DWORD number = 5;
  EXPECT_EQ(readNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Missing", number), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(number, 5u);
}
