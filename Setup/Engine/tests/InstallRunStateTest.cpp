// What InstallRun finds on the machine before a run, and the removal's
// answers that need no uninstaller to run.
#include "EngineTest.h"
#include "SetupEngine/InstallFolder.h"
#include "SetupEngine/InstallRun.h"

namespace setup::testing {
namespace {

// Adds only a helper to EngineTest; each test here starts from the fixture's fresh temporary
// machine and registry.
class InstallRunStateTest : public EngineTest {
 protected:
  // Creates the HKLM key if needed and writes one string value. A failed ASSERT returns only from
  // this helper, so the calling test still goes on and reports its own mismatches after it.
  static void set(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
    win32::RegKey k;
    ASSERT_EQ(k.create(win32::HKEY_LOCAL_MACHINE, key), 0u);
    ASSERT_EQ(k.setString(name, value), 0u);
  }
};

// Each case clears both keys and writes only its own values. It then checks what
// readInstalledState finds for program type Tavro: the product state, whether the suite's key
// records a path, and the previous folder.
TEST_F(InstallRunStateTest, InstalledProductAndPreviousFolderFromTheRegistry) {
  struct Value {
    const char16_t* key;
    const char16_t* name;
    const char16_t* value;
  };
  // The expected results of one case: the product state, whether a path is recorded, and the
  // previous folder before normalizing.
  const struct Case {
    const char* what;
    std::vector<Value> values;
    InstalledProduct product;
    bool pathRecorded;
    std::u16string previousFolder;
  } cases[] = {
      {"nothing", {}, InstalledProduct::NotInstalled, false, u""},
      // Without an installation the product's own record names the folder.
      {"product folder only", {{u"SOFTWARE\\Tavro", u"Path", u"C:\\Old"}}, InstalledProduct::NotInstalled, false,
       u"C:\\Old"},
      {"suite folder only", {{ProductKey, u"Path", u"C:\\Tavro"}}, InstalledProduct::TracesOnly, true, u"C:\\Tavro"},
      {"this build",
       {{ProductKey, u"Path", u"C:\\Tavro"}, {ProductKey, u"TavroVersion", u"TVO_3.4.3(34315)"}},
       InstalledProduct::Same, true, u"C:\\Tavro"},
      {"an older build", {{ProductKey, u"TavroVersion", u"TVO_3.4.0(34000)"}}, InstalledProduct::Older, false, u""},
      {"a newer build", {{ProductKey, u"TavroVersion", u"TVO_3.5.0(35000)"}}, InstalledProduct::Newer, false, u""},
      {"another type code", {{ProductKey, u"TavroVersion", u"QVS_2.3.0(2300)"}}, InstalledProduct::OtherProduct,
       false, u""},
      // Another program of the suite rules the product out, whatever is recorded for it.
      {"another program type",
       {{ProductKey, u"TavroVersion", u"TVO_3.4.3(34315)"}, {ProductKey, u"UpdateServiceVersion", u"TVO_3.4.3(34315)"}},
       InstalledProduct::OtherProduct, false, u""},
      {"a build code without a type code", {{ProductKey, u"TavroVersion", u"_3.4.3(34315)"}},
       InstalledProduct::TooOld, false, u""},
  };
  // The profile of setup's own code and edition; the recorded version strings of the cases are
  // judged against it.
  BrandProfile profile;
  ASSERT_TRUE(profile.setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one machine, so both keys are deleted first to keep one case's values out of
    // the next.
    win32::regDeleteKey(win32::HKEY_LOCAL_MACHINE, ProductKey);
    win32::regDeleteKey(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro");
    for (const Value& v : c.values) set(v.key, v.name, v.value);
    InstallRun run(profile);
    const InstalledState& found = run.readInstalledState(program_type::Tavro);
    EXPECT_EQ(found.product, c.product);
    EXPECT_EQ(found.pathRecorded, c.pathRecorded);
    // The expected folder goes through normalizeInstallFolder as the found one does, so "" stays
    // "" and "C:\Old" stays as written.
    EXPECT_EQ(narrow(found.previousFolder), narrow(normalizeInstallFolder(c.previousFolder)));
  }
}

TEST_F(InstallRunStateTest, RemoveWithoutRecordedTypesOrUninstaller) {
  BrandProfile profile;
  ASSERT_TRUE(profile.setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition));
  // A folder without its program types: nothing is known to remove.
  set(ProductKey, u"Path", u"C:\\Tavro");
  {
    // remove() works from the state that readInstalledState stored in the same run object, so the
    // read must come first.
    InstallRun run(profile);
    run.readInstalledState(program_type::Tavro);
    // With a recorded path but no "ProgramTypes" value, remove reports NothingRemoved and logs
    // why, without starting anything.
    EXPECT_EQ(run.remove().result, RemoveResult::NothingRemoved);
    EXPECT_TRUE(has(debugLog(), "[REMOVE] \"ProgramTypes\" cannot be read; nothing removed"));
  }
  // With them, the uninstaller beside this program is started; there is none.
  win32::RegKey key;
  ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
  // 4096 is the program type the runs of the other tests use by default.
  ASSERT_EQ(key.setDword(u"ProgramTypes", 4096), 0u);
  InstallRun run(profile);
  run.readInstalledState(program_type::Tavro);
  // With program types recorded, remove looks for an uninstaller; because none exists, it returns
  // UninstallerNotStarted and logs "[UPGRADE] 0".
  EXPECT_EQ(run.remove().result, RemoveResult::UninstallerNotStarted);
  EXPECT_TRUE(has(debugLog(), "[UPGRADE] 0"));
}

}  // namespace
}  // namespace setup::testing
