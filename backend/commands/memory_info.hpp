// The machine's total physical memory, as the page's storage dialog shows it.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/outcome.hpp"

namespace corvalendix {

// {total_memory_gb: bytes / 2^30, platform, message}; 0 bytes means the figure is unknown.
shell::json memory_info_answer(std::uint64_t total_bytes, std::string_view platform);

// Physical memory in bytes, or 0 when the system does not say.
std::uint64_t total_physical_memory();

// Asks the system afresh on every call; never fails.
shell::json get_system_memory_info();

}  // namespace corvalendix
