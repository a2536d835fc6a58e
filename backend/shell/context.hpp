// The read-only application context the shell receives at start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct InvokeCall;

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct ProductConfig {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::string dev_url;
  bool global_script_object = true;
  std::optional<std::string> content_security_policy;  // none: pages are served without a policy
  bool local_file_scheme = false;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name
};

struct Icon {
  unsigned width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// One answered asset request.
struct Asset {
  std::string bytes;
  std::string mime_type;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Answers a request path of the app origin (query and fragment may still be attached);
  // nothing when the request must fail.
  virtual std::optional<Asset> serve(std::string_view request_path) const = 0;
};

// Decides whether a call may run, from its command, window label and page URL. Returns the
// refusal text, or nothing when it may.
class Authority {
 public:
  virtual ~Authority() = default;
  virtual std::optional<std::string> check(const InvokeCall& call) const = 0;
  // The URL patterns ("<scheme>://<host or *>[:<port>][<path>]") of the pages that a window's
  // grants cover at all: the bridge goes into those documents only.
  virtual std::vector<std::string> page_patterns(const std::string& window_label) const = 0;
};

struct Context {
  ProductConfig config;
  std::shared_ptr<const AssetProvider> assets;
  Icon default_window_icon;
  PackageInfo package_info;
  std::shared_ptr<const Authority> authority;  // absent: every call may run
  std::vector<std::string> global_scripts;     // run at document start, in order
};

}  // namespace shell
