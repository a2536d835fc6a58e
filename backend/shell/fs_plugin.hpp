// The file-system plug-in ("plugin:fs|<command>") and the resource ids it hands out, which
// the resources plug-in ("plugin:resources|close {rid}") closes. Every path a command names
// passes the FsScope before anything is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/fs_scope.hpp"
#include "shell/outcome.hpp"

namespace shell {

// Objects the page names by a resource id until it closes them. Thread-safe.
class ResourceTable {
 public:
  class Resource {
   public:
    virtual ~Resource() = default;
    // Releases what the resource holds; the error text when that fails.
    virtual std::optional<std::string> close() = 0;
  };

  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;  // null when not open
  // Removes and closes; an error text when the id is not open or closing fails.
  std::optional<std::string> close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
  std::uint32_t next_ = 1;
};

// The table the fs and resources plug-ins of this process share.
std::shared_ptr<ResourceTable> shared_resource_table();

// The fs commands without the application: tests drive these directly.
class FsCommands {
 public:
  using Job = std::function<Outcome()>;
  FsCommands(std::shared_ptr<const FsScope> scope, std::shared_ptr<ResourceTable> resources, std::string identifier);

  // Reads the arguments of `command` where they lie (large data is converted once) and
  // returns the job that touches the file system; nothing when there is no such command.
  std::optional<Job> prepare(std::string_view command, const json& args) const;
  // Prepares and runs in place.
  std::optional<Outcome> run(std::string_view command, const json& args) const;

 private:
  std::shared_ptr<const FsScope> scope_;
  std::shared_ptr<ResourceTable> resources_;
  std::string identifier_;
};

}  // namespace shell
