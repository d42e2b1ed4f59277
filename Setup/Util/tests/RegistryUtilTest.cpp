/*
 * Checks the registry helpers on a fresh test machine. It covers text and number round trips, the
 * stored REG_SZ form and what each reader leaves behind when a key or value is missing. It also
 * checks that readMachineString stops at an inner zero.
 */
#include <gtest/gtest.h>

#include "ZorlaTesting/MachineFixture.h"
#include "SetupUtil/RegistryUtil.h"

namespace {

class RegistryUtilTest : public win32::testing::MachineFixture {};

}  // namespace

TEST_F(RegistryUtilTest, StringsAndNumbersRoundTrip) {
  using namespace setup;
  // The key does not exist yet; writeString creates it and writeNumber reuses it.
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
  // "C:\\Tavro" is 8 characters, and the terminator makes 9, so 18 bytes.
  EXPECT_EQ(size, 9 * sizeof(char16_t));
}

TEST_F(RegistryUtilTest, MissingValuesReturnTheErrorAndAllocateNothing) {
  using namespace setup;
  // text starts out owning a buffer, so the reset inside readString can be seen.
  std::unique_ptr<char16_t[]> text(new char16_t[1]{u'x'});
  EXPECT_EQ(readString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nothing", u"Path", win32::KEY_READ, text),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text);
  // Now the key exists but has no Path value, so the second read covers a missing value rather
  // than a missing key.
  ASSERT_EQ(writeNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"N", 1), 0u);
  EXPECT_EQ(readString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Path", win32::KEY_READ, text),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text);
  DWORD number = 5;
  // A failed readNumber must leave the caller's 5 untouched.
  EXPECT_EQ(readNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"Missing", number), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(number, 5u);
}

// The setup's text read: the text up to its first zero, as a value written
// by another program with a zero inside reads on Windows; nothing changes
// when the key or the value is missing.
TEST_F(RegistryUtilTest, MachineStringIsTheTextUpToItsFirstZero) {
  using namespace setup;
  win32::RegKey key;
  ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA"), 0u);
  // Holds 13 chars with both zeros, 26 bytes, written raw as REG_SZ, so the stored value carries
  // the inner zero and the "Old" after it.
  const char16_t inner[] = u"C:\\Tavro\0Old";
  ASSERT_EQ(key.setBinary(u"Path", inner, sizeof inner, win32::REG_SZ), 0u);
  std::u16string text = u"before";
  ASSERT_TRUE(readMachineString(u"SOFTWARE\\ZORLA", u"Path", text));
  EXPECT_EQ(text, u"C:\\Tavro");

  // The first entry is a missing key and the second a missing value in an existing key; both must
  // leave text as it was.
  for (const char16_t* where : {u"SOFTWARE\\Nothing", u"SOFTWARE\\ZORLA"}) {
    text = u"before";
    EXPECT_FALSE(readMachineString(where, u"Missing", text));
    EXPECT_EQ(text, u"before");
  }
}
