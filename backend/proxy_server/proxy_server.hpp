// The API proxy: HTTP on 127.0.0.1 (port 9527, or the first free one of the hundred from there)
// that sends every request under "/api/proxy/" on to the DashScope API base URL with the same
// method, the rest of the path (no query string), the caller's headers less the hop-by-hop
// ones and `accept-encoding`, and the caller's body; the upstream status and body bytes come
// back as "application/octet-stream", relayed as they arrive (the head at once, the body at the
// pace the client reads it; a body that breaks off leaves the answer unfinished). No body limit
// and no upstream time-out: a long generation stays open as long as the upstream keeps it, on
// libcurl's multi interface, holding no thread. The client's reads and writes have an idle limit.
//
// Like the built-in proxy it serves only the app page's origin (a preflight for the methods and
// headers the page sends; 403 and nothing sent for any other or no `Origin`) and only a `Host`
// of 127.0.0.1 or localhost on its own port. The decoded path is encoded again before it is
// joined to the base URL, so no path can change the upstream host, query or request line.
//
// `start_proxy_server` / `stop_proxy_server` keep `ProxyServerState`; `get_proxy_server_status`
// reports `running` only while a started server is listening. Log target `app_lib::proxy_server`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "core/managed_state.hpp"
#include "core/result.hpp"
#include "net/loopback_server.hpp"
#include "net/outgoing_request.hpp"

namespace corvalendix {

inline constexpr std::string_view kApiProxyPrefix = "/api/proxy/";
inline constexpr int kApiProxyPortProbes = 100;
inline constexpr std::string_view kApiProxyAllowedMethods = "GET, POST, PUT, DELETE, PATCH";
inline constexpr std::string_view kApiProxyAllowedHeaders =
    "Authorization, Content-Type, X-DashScope-Async, X-DashScope-Sse, X-DashScope-OssResourceResolve";

struct ApiProxyConfig {
  std::string base_url;    // empty: net::dashscope_base_url()
  std::string app_origin;  // empty: the app page origin
  std::string address = "127.0.0.1";
  // Between requests and within each read or write of one (tests shorten it).
  std::chrono::milliseconds idle_limit = net::served::kIdleLimit;
};

// The pieces of request handling that need no socket ------------------------------------

// The percent-decoded capture of a request target under the prefix, without the query; the
// error ("Invalid URL: ...") when it does not decode to UTF-8. Nothing when the target is
// outside the route.
std::optional<Result<std::string>> captured_path(std::string_view target);

// The path joined to the base URL: "/" + capture, percent-encoded again where a byte could
// end the path or break the request line.
std::string upstream_path(std::string_view captured);

// The caller's headers that go upstream, in order, repeated names included.
net::HeaderList forwarded_headers(const net::HeaderList& request_headers);

struct ProxyCall {
  std::string method;  // as the router saw it, upper case
  std::string captured;
  net::HeaderList headers;
  std::string body;
};

// The server --------------------------------------------------------------------------------

// A running server: its listening socket and whether it still accepts.
class ProxyServerTask;

// Binds and serves on `io`; the bound port is the task's. On a bind failure logs
// "Proxy server error: ..." and gives the error.
Result<std::shared_ptr<ProxyServerTask>> run_proxy_server(boost::asio::io_context& io, std::uint16_t port,
                                                          ApiProxyConfig config = {});
std::uint16_t proxy_server_port(const ProxyServerTask& task);
bool proxy_server_listening(const ProxyServerTask& task);
// Closes the listening socket; connections already accepted run on to their end.
void abort_proxy_server(ProxyServerTask& task);

// The first port from `from` (a hundred at most, none above 65535) that `can_bind` accepts,
// passing over the app's own fixed ports; `from` when none is.
std::uint16_t probe_free_port(std::uint16_t from, const std::function<bool(std::uint16_t)>& can_bind);
// The same with a listening socket on `address` as the test.
std::uint16_t probe_free_port(std::uint16_t from, const std::string& address = "127.0.0.1");

// Probes, starts the server and stores its port and handle. An older handle is released and
// its server keeps serving.
void start_proxy_server(boost::asio::io_context& io, ProxyServerState& state,
                        std::optional<std::uint16_t> port = std::nullopt, ApiProxyConfig config = {});
void stop_proxy_server(ProxyServerState& state);

// {running, port, url}.
nlohmann::json get_proxy_server_status(ProxyServerState& state);

}  // namespace corvalendix
