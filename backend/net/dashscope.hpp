// The DashScope API: its base URL (a setting shared by the API proxy and the command below)
// and `proxy_dashscope_request`, which sends one request from the backend on the page's
// behalf and answers the reply text of a 2xx reply and an error text otherwise.
//
// The command writes a framed log of every call (target `app_lib`): method, path, headers with
// every credential-bearing value masked, body length and a preview cut at a character
// boundary, the URL, the status and a preview of the reply. It sends the caller's headers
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

#include "net/fetch_commands.hpp"  // FetchTextResult

namespace corvalendix::net {

inline constexpr std::string_view kDefaultDashScopeBaseUrl = "https://dashscope.aliyuncs.com";
// Tests and special set-ups point both the API proxy and the command elsewhere with it.
inline constexpr const char* kDashScopeBaseUrlVariable = "CORVALENDIX_DASHSCOPE_BASE_URL";
inline constexpr std::size_t kDashScopePreviewBytes = 200;
inline constexpr std::string_view kMaskedValue = "***";

// The setting's value, or the default when it is unset or empty; without a trailing "/".
std::string dashscope_base_url();

struct DashScopeRequest {
  std::string path;  // with its query string; must begin with "/"
  std::string method;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
};

// True for Authorization and every header whose name says it carries a key, a token, a
// secret, a password, a session or a cookie.
bool header_carries_credential(std::string_view name);

// {"Name": "value", ...} with credential values masked.
std::string headers_for_log(const std::map<std::string, std::string>& headers);

// The first `max_bytes` bytes of UTF-8 text, cut so that no character is split.
std::string_view utf8_preview(std::string_view text, std::size_t max_bytes = kDashScopePreviewBytes);

// `done` runs once, on a thread of `io`.
void proxy_dashscope_request(boost::asio::io_context& io, std::string base_url, DashScopeRequest request,
                             std::function<void(FetchTextResult)> done);

}  // namespace corvalendix::net
