// The built-in forwarding proxy on 127.0.0.1:41600: "/proxy" takes POST with a
// `ProxyRequest` JSON body (at most 52,428,800 bytes) and OPTIONS as its preflight, "/health"
// answers GET with "ok". Boost.Beast; accepted on the shell's Asio run time, each connection is
// a coroutine of its own on one of the proxy's single-threaded lanes (which end with that run
// time); the listener, the accept loop and the Host guard are
// net/loopback_server.hpp's, shared with the API proxy; the forwarding is net/outgoing_request.hpp's.
//
// Only the app page's origin is served on "/proxy" (an absent or other `Origin` is answered 403
// before the body is read, nothing is sent), and on every path only a `Host` of 127.0.0.1 or
// localhost with the proxy's port is served (403 otherwise): a page of another site that rebinds
// its DNS name to 127.0.0.1 cannot use the proxy even when it forges nothing else.
//
// Logging: the two lines of the server task, "[builtin_proxy] Listening on http://127.0.0.1:41600"
// and "[builtin_proxy] Server error: ...", and no others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include <chrono>

#include <boost/asio/io_context.hpp>

#include "core/result.hpp"
#include "net/loopback_server.hpp"
#include "shell/runtime.hpp"

namespace corvalendix {

inline constexpr std::uint16_t kBuiltinProxyPort = 41600;
static_assert(net::kAppServerPorts[0] == kBuiltinProxyPort);
inline constexpr std::size_t kBuiltinProxyBodyLimit = 52'428'800;
inline constexpr std::uint64_t kBuiltinProxyTotalTimeoutSecs = 120;

struct BuiltinProxyOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = kBuiltinProxyPort;  // 0 picks a free port (tests)
  std::string app_origin;                  // empty: the app page origin of the shell
  // Between requests and within each read of a request (tests shorten it).
  std::chrono::milliseconds idle_limit = net::served::kIdleLimit;
};

// Binds, writes the Info line and serves on `io` until the process ends; on a bind failure
// writes the Error line. Gives the bound port, or the error.
Result<std::uint16_t> start_builtin_proxy(boost::asio::io_context& io, BuiltinProxyOptions options = {});

// A port held by a socket that is closing (a connection of this machine in TIME_WAIT keeps it
// for a minute) frees itself: while the bind fails with "Address already in use" it is tried
// again every `kBusyPortRetry` for at most `wait`, and only then is the Error line written.
// `on_result` (may be empty) gets what start_builtin_proxy would have given.
inline constexpr std::chrono::milliseconds kBusyPortRetry{500};
inline constexpr std::chrono::milliseconds kBusyPortWait{90'000};
void start_builtin_proxy_when_free(boost::asio::io_context& io, BuiltinProxyOptions options,
                                   std::chrono::milliseconds wait,
                                   std::function<void(Result<std::uint16_t>)> on_result = {});

// The proxy's server task, as the set-up hook spawns it: the defaults, waiting out a busy port.
void run_builtin_proxy(shell::Runtime& runtime);

}  // namespace corvalendix
