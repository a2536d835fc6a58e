// What the app's own HTTP servers on 127.0.0.1 share (the built-in proxy and the API proxy):
//  - `loopback_host_allowed`: the DNS-rebinding guard, a `Host` of 127.0.0.1 or localhost on
//    the server's own port;
//  - `async_send`: net/outgoing_request.hpp's send as an Asio operation, so a connection's
//    coroutine can `co_await` the upstream answer;
//  - `bind_loopback` and `serve_connections`: the listening socket and the accept loop, which
//    rides out transient accept errors (no descriptors left, an aborted handshake), starts one
//    coroutine per connection on a strand of its own, holds back while the live connections
//    would use up the descriptor limit, and ends when the acceptor is closed or fails for good;
//  - `read_body`: the rest of a request body, every read under an idle limit;
//  - `raise_descriptor_limit`: the soft descriptor limit raised to the hard one, at start-up;
//  - in `served`, the Beast names and small pieces every loopback server (and the tests'
//    upstream) writes its answers with.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string_type.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "core/result.hpp"
#include "net/outgoing_request.hpp"

namespace corvalendix::net {

namespace served {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
// How long a connection may sit between requests, and how long a read of a request may wait
// for the next bytes.
inline constexpr std::chrono::milliseconds kIdleLimit = std::chrono::seconds(75);

inline beast::string_view bsv(std::string_view s) { return {s.data(), s.size()}; }
}  // namespace served

// The fixed ports of the app's own servers: the built-in proxy's and the local receiver's. A
// server that probes for a free port never takes one of them.
inline constexpr std::array<std::uint16_t, 2> kAppServerPorts = {41600, 9528};

bool loopback_host_allowed(std::optional<std::string_view> host, std::uint16_t port);

// Sends a prepared request and completes with its result on the handler's executor.
template <class Token>
auto async_send(boost::asio::io_context& io, PreparedRequest request, Token&& token) {
  namespace asio = boost::asio;
  return asio::async_initiate<Token, void(SendResult)>(
      [&io](auto handler, PreparedRequest req) {
        using Handler = decltype(handler);
        auto h = std::make_shared<Handler>(std::move(handler));
        auto ex = asio::get_associated_executor(*h, io.get_executor());
        // The result arrives on a thread of the same run time: the coroutine goes on there at
        // once rather than waiting for another thread to pick it up.
        send_outgoing_request(io, std::move(req), [h, ex](SendResult r) {
          asio::dispatch(ex, [h, r = std::move(r)]() mutable { (*h)(std::move(r)); });
        });
      },
      token, std::move(request));
}

// A listening socket on `address`:`port` (address reuse on, on a strand of its own); the
// error otherwise.
// A failure carries the errno of the failed call in `code`.
Result<boost::asio::ip::tcp::acceptor> bind_loopback(boost::asio::io_context& io, const std::string& address,
                                                     std::uint16_t port);

using ConnectionHandler = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

// Accepts until the acceptor is closed (returns success) or fails for good (returns the
// error); run it on the acceptor's executor, and close the acceptor there too. Each
// connection runs as a coroutine of its own on a strand of `io` (its socket's executor: the
// time-outs' close and the coroutine's end never run at once) and outlives the loop.
boost::asio::awaitable<Result<void>> serve_connections(boost::asio::io_context& io,
                                                       std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                                                       ConnectionHandler handler);

// Reads until the parser has the whole body: each read gets `idle` to bring bytes, and all of
// them end by `deadline` when one is given. beast::error::timeout when a limit ends it (the
// stream is closed then).
boost::asio::awaitable<boost::system::error_code> read_body(
    boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
    boost::beast::http::request_parser<boost::beast::http::string_body>& parser, std::chrono::milliseconds idle,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// How many connections the accept loops of this process keep open at once: a share of the
// soft descriptor limit that leaves every accepted request the descriptors of its upstream.
std::size_t connection_budget();

// The soft RLIMIT_NOFILE raised to the hard limit; the error when that fails.
Result<void> raise_descriptor_limit();

}  // namespace corvalendix::net
