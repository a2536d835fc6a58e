// The generic fetch commands: `proxy_fetch`, which answers the reply text of a
// 2xx reply and an error text otherwise, and `proxy_fetch_raw`, which answers
// status, headers and text for every status and retries Gemini API requests after
// connection-level failures. Both prepare their request by the shared rule of
// net/outgoing_request.hpp with the HTTP/1.1-only rule switched on.
//
// Their one log line (Info, target `app_lib`) shows the method as received, the URL's scheme,
// host and path (never the query string, which may hold an API key) and the time-out; no header
// value is ever logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "net/request_records.hpp"

namespace corvalendix::net {

inline constexpr std::uint64_t kDefaultFetchTimeoutSecs = 60;
inline constexpr int kRawFetchAttempts = 3;

struct ProxyFetchRawResponse {
  std::uint16_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case name to value, the last one wins
  std::string body;
};

nlohmann::json to_json(const ProxyFetchRawResponse& r);

// Waits `delay` and then runs `then`; the default waits on a timer of the io_context. Tests
// give their own to see the waits without sleeping.
using RetryWait = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

struct FetchEnvironment {
  boost::asio::io_context& io;
  RetryWait wait;  // empty: a steady timer on `io`
};

// Each calls `done` exactly once, on a thread of the io_context.
void proxy_fetch(FetchEnvironment env, ProxyFetchArgs args, std::function<void(Result<std::string>)> done);
void proxy_fetch_raw(FetchEnvironment env, ProxyFetchArgs args,
                     std::function<void(Result<ProxyFetchRawResponse>)> done);

// The retry rule's test of a send failure's text.
bool is_retryable_send_error(std::string_view text);

}  // namespace corvalendix::net
