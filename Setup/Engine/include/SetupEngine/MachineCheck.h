// Whether the machine can take an installation at all, asked before a run
// starts: a run on a machine whose folder, machine.ini or registry store
// cannot be used could be neither made nor recorded.
#pragma once

#include <string>
#include <vector>

namespace setup {

// Each reason the machine cannot be used, one line each naming the file or
// folder and what is wrong with it; empty when it can be used. Opens the
// registry store (creating the machine on first use, as any use does).
std::vector<std::string> machineUnusable();

}  // namespace setup
