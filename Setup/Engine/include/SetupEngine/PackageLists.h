// The suite's packages by program type and component: which package files a
// run unpacks and the order in which the general path installs them. The
// components themselves (their packages, programs and folders) are the table
// of Components.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "SetupEngine/Components.h"

namespace setup {

// The components the general path installs, in the order it installs them:
// the service components and the client, in the suite's order.
std::vector<const Component*> generalInstallOrder();

// The packages a run unpacks, in order. The single-product program types
// (Zorla, Tavro, DesktopCamera, UpdateService) have one package each; the
// general path has "CommonPrograms", the chosen service components with
// "ServiceManager" once after the first of them, then the chosen programs of
// the Client folder (the client and the video-wall agent).
std::vector<std::u16string_view> packagesToUnpack(std::uint32_t programType, std::uint32_t componentFlags);

}  // namespace setup
