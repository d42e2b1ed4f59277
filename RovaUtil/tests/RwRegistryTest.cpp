/*
 * Checks rova::registry against the temporary machine's registry. A DWORD written through the
 * class is read back both with the raw registry calls and through readDword. Each kind of read
 * failure is then checked for its last-error code, for leaving the output untouched, and for
 * reaching the misuse recorder only while diagnostics are on.
 */
#include <gtest/gtest.h>

#include "ZorlaTesting/AssertRecorder.h"
#include "PlatformWin32/Registry.h"
#include "RovaUtil/RwRegistry.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

class RwRegistryTest : public ::testing::Test {
 protected:
  win32::testing::TempMachine machine_;
};

}  // namespace

TEST_F(RwRegistryTest, WritesAndReadsDwordsUnderTheBasePath) {
  // The launcher's language value: the base path without its backslash.
  rova::registry reg(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher");
  // The constructor added the missing backslash.
  EXPECT_EQ(reg.basePath(), u"Software\\ZORLA\\ZORLA_Launcher\\");
  ASSERT_TRUE(reg.writeDword(u"UI", u"LANGUAGE", 7));

  win32::RegKey key;
  // Reading back with the raw calls proves the key was created at the base path plus the sub key,
  // holding a REG_DWORD.
  ASSERT_EQ(key.open(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI"), win32::ERROR_SUCCESS);
  win32::DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(win32::regQueryValueEx(key.get(), u"LANGUAGE", &type, &value, &size), win32::ERROR_SUCCESS);
  EXPECT_EQ(type, win32::REG_DWORD);
  EXPECT_EQ(value, 7u);

  win32::DWORD read = 0;
  ASSERT_TRUE(reg.readDword(u"UI", u"language", read));  // value names ignore case
  EXPECT_EQ(read, 7u);
}

TEST_F(RwRegistryTest, FailuresKeepTheErrorAndReportMisuseOnlyWhenDiagnosticsAreOn) {
  rova::registry reg(win32::HKEY_CURRENT_USER, u"Software\\Test\\");
  // Creates K, so the cases can tell a missing key from a missing value.
  ASSERT_TRUE(reg.writeDword(u"K", u"n", 1));
  win32::RegKey key;
  ASSERT_EQ(key.open(win32::HKEY_CURRENT_USER, u"Software\\Test\\K", win32::KEY_ALL_ACCESS), win32::ERROR_SUCCESS);
  const char16_t text[] = u"x";
  // A string value, which readDword must refuse by its type.
  ASSERT_EQ(win32::regSetValueEx(key.get(), u"s", win32::REG_SZ, text, sizeof text), win32::ERROR_SUCCESS);

  struct Case {
    const char16_t* subKey;
    const char16_t* name;
    win32::DWORD error;
  } cases[] = {
      {u"Missing", u"n", win32::ERROR_FILE_NOT_FOUND},
      {u"K", u"absent", win32::ERROR_FILE_NOT_FOUND},
      {u"K", u"s", rova::ERROR_UNSUPPORTED_TYPE},
  };
  // One run with diagnostics on and one with them off. Errors and outputs must match in both; only
  // the report count differs.
  for (bool diagnostics : {true, false}) {
    rova::registry::setDiagnostics(diagnostics);
    rova::testing::AssertRecorder asserts;
    for (const Case& c : cases) {
      win32::DWORD value = 99;
      EXPECT_FALSE(reg.readDword(c.subKey, c.name, value));
      EXPECT_EQ(win32::getLastError(), c.error);
      // 99 survives because readDword writes its output only on success.
      EXPECT_EQ(value, 99u);
    }
    EXPECT_EQ(asserts.all().size(), diagnostics ? 3u : 0u);
    if (diagnostics) {
      // The third case fails at the type check, so its report names that condition.
      EXPECT_EQ(asserts.all()[2].condition, "type == REG_DWORD");
    }
  }
  // Restored because the flag is process-wide, and it starts on.
  rova::registry::setDiagnostics(true);
}
