#include "system/print_system.h"

namespace halvex {

PrintSystem::PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath)
    : clock_(clock), panel_(panel), settingsPath_(std::move(settingsPath)) {}

}  // namespace halvex
