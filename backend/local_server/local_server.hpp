// `start_local_server`: starts the local receiver (resources/ beside the executable) as a child
// process, once: a stored child that still runs answers "服务器已在运行". The packaged receiver
// "Corvalendix-Server.exe" is preferred when present; otherwise "python" runs the script
// "Corvalendix-local-server.py", and "python3" when no "python" is on the PATH (Debian ships
// only python3). The child is started without a shell, from an argument array, and inherits
// the working directory, environment and standard streams; nothing ever stops it. A port that
// another program holds is reported before anything starts, and a child that ends before it
// listens (it could not bind, or failed otherwise) is reported as a failed start.
// Log target `app_lib::local_server`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/managed_state.hpp"
#include "core/result.hpp"
#include "net/loopback_server.hpp"

namespace corvalendix {

inline constexpr std::uint16_t kDefaultReceiverPort = 9528;
static_assert(net::kAppServerPorts[1] == kDefaultReceiverPort);
inline constexpr const char* kReceiverScriptName = "Corvalendix-local-server.py";
inline constexpr const char* kPackagedReceiverName = "Corvalendix-Server.exe";

struct ReceiverLaunch {
  // The folder holding the running executable; empty: found from /proc/self/exe.
  std::filesystem::path executable_dir;
  // Interpreters tried in order, each looked up through the PATH.
  std::vector<std::string> interpreters = {"python", "python3"};
  // How long the start waits for the child to listen; a child still starting then counts as started.
  std::chrono::milliseconds ready_wait{3000};
};

// The success text, or the error.
Result<std::string> start_local_server(LocalServerState& state, std::optional<std::uint16_t> port,
                                       const ReceiverLaunch& launch = {});

}  // namespace corvalendix
