// The backend's managed state: created empty at start, alive for the whole process, handed
// to commands by the shell. Each object guards its contents with its own locks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace corvalendix {

// The optional local receiver child process.
struct LocalServerState {
  std::mutex lock;
  std::optional<pid_t> child;
};

inline constexpr std::uint16_t kDefaultApiProxyPort = 9527;

// The API proxy's port and the handle of its server task.
struct ProxyServerState {
  std::mutex port_lock;
  std::uint16_t port = kDefaultApiProxyPort;
  std::mutex task_lock;
  std::shared_ptr<void> task;  // absent: no server task
};

// Texts kept for the page across reloads, for as long as the process runs. No size limit.
struct BackendCache {
  std::mutex lock;
  bool poisoned = false;  // an operation failed while holding the lock; the map is not trusted
  std::unordered_map<std::string, std::string> entries;
};

}  // namespace corvalendix
