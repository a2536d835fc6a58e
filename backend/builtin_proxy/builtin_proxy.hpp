// The built-in forwarding proxy on 127.0.0.1:41600.
#pragma once

#include <cstdint>

#include "shell/runtime.hpp"

namespace corvalendix {

inline constexpr std::uint16_t kBuiltinProxyPort = 41600;

// The proxy's server task; runs until the process ends or the server fails.
void run_builtin_proxy(shell::Runtime& runtime);

}  // namespace corvalendix
