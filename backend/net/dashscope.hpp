// The DashScope API: its base URL (a setting shared by the API proxy and the command below)
// and `proxy_dashscope_request`, which sends one request from the backend on the page's
// behalf and answers the reply text of a 2xx reply and an error text otherwise.
//
// The command writes a framed log of every call (target `app_lib`): method, the path without
// its query, the header names, the body length, the URL's scheme, host, port and path, the
// status and the reply's length; no header value and no body text. It sends the caller's headers
// unchanged and adds none; it has no time-out, and waits on libcurl's multi interface, so a
// stalled upstream holds no worker thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "core/result.hpp"

namespace corvalendix::net {

inline constexpr std::string_view kDefaultDashScopeBaseUrl = "https://dashscope.aliyuncs.com";
// Tests and special set-ups point both the API proxy and the command elsewhere with it.
inline constexpr const char* kDashScopeBaseUrlVariable = "CORVALENDIX_DASHSCOPE_BASE_URL";

// The setting's value, or the default when it is unset or empty; without a trailing "/".
std::string dashscope_base_url();

struct DashScopeRequest {
  std::string path;  // with its query string; must begin with "/"
  std::string method;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
};

// ["Name", ...]: the names alone.
std::string headers_for_log(const std::map<std::string, std::string>& headers);

// `done` runs once, on a thread of `io`.
void proxy_dashscope_request(boost::asio::io_context& io, std::string base_url, DashScopeRequest request,
                             std::function<void(Result<std::string>)> done);

}  // namespace corvalendix::net
