// The managed state the application itself starts with, for suites that dispatch commands.
#pragma once

#include <memory>

#include "core/managed_state.hpp"
#include "shell/app.hpp"

namespace corvalendix::testing {

inline shell::StateRegistry app_states() {
  shell::StateRegistry s;
  s.manage(std::make_shared<LocalServerState>());
  s.manage(std::make_shared<ProxyServerState>());
  s.manage(std::make_shared<BackendCache>());
  return s;
}

}  // namespace corvalendix::testing
