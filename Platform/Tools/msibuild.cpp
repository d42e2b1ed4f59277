// msibuild: makes a package for the machine's installer from a manifest.
//   msibuild MANIFEST OUT.msi
// The manifest (an INI file, see docs/msi-package.md) gives the properties,
// the payload folder whose files the package carries and the registry rows.
// Exit status 0 on success, 1 with the reason on standard error.
#include <cstdio>
#include <filesystem>

#include "PlatformInstaller/PackageWriter.h"
#include "PlatformWin32/ToolOptions.h"

constexpr const char* UsageText =
    "usage: msibuild MANIFEST OUT.msi\n"
    "Builds a package for msiexec from an INI manifest: [Property] (ProductCode\n"
    "required), [Payload] Folder = FOLDER, [Registry] label = ROOT\\Key | Name | TYPE | Value.\n";

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "msibuild", UsageText); answered >= 0) {
    return answered;
  }
  if (argc != 3) {
    std::fputs(UsageText, stderr);
    return 1;
  }
  std::error_code ec;
  if (std::filesystem::equivalent(argv[1], argv[2], ec)) {
    std::fprintf(stderr, "msibuild: the package %s would overwrite the manifest; name another output file\n", argv[2]);
    return 1;
  }
  win32::PackageManifest manifest;
  std::string error;
  if (!win32::readPackageManifest(argv[1], manifest, error) || !win32::buildPackage(manifest, argv[2], error)) {
    std::fprintf(stderr, "msibuild: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
