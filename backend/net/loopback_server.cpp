#include "net/loopback_server.hpp"
#include "net/ascii_text.hpp"

#include <fcntl.h>
#include <sys/resource.h>

// GCC 12 takes the coroutine frame's own operator new/delete pair of Asio's awaitable for a
// mismatch; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

namespace corvalendix::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Connections open on every accept loop of the process.
std::atomic<std::size_t> live_connections{0};

bool transient_accept_error(const boost::system::error_code& ec) {
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPERM:
    case EPROTO:
    case EINTR: return true;
    default: return false;
  }
}

}  // namespace

bool loopback_host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
  if (!host) return false;
  const std::string suffix = ":" + std::to_string(port);
  if (!host->ends_with(suffix)) return false;
  auto name = host->substr(0, host->size() - suffix.size());
  return name == "127.0.0.1" || iequals(name, "localhost");
}

namespace {
// Asio opens sockets without close-on-exec; the webview's helper processes and the local
// receiver would otherwise inherit them and keep the ports bound after the app is gone.
void keep_from_children(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
}  // namespace

Result<tcp::acceptor> bind_loopback(asio::io_context& io, const std::string& address, std::uint16_t port) {
  try {
    tcp::resolver resolver(io);
    auto results = resolver.resolve(address, std::to_string(port),
                                    tcp::resolver::numeric_host | tcp::resolver::numeric_service);
    tcp::endpoint endpoint = *results.begin();
    // On a strand of its own, so that closing it from elsewhere never races the accept.
    tcp::acceptor acceptor(asio::make_strand(io));
    acceptor.open(endpoint.protocol());
    keep_from_children(acceptor.native_handle());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor;
  } catch (const boost::system::system_error& e) {
    return std::unexpected(Error{ErrorKind::Network, e.what(), e.code().value()});
  }
}

asio::awaitable<Result<void>> serve_connections(asio::io_context& io, std::shared_ptr<tcp::acceptor> acceptor,
                                                ConnectionHandler handler) {
  asio::steady_timer pause(acceptor->get_executor());
  for (;;) {
    boost::system::error_code ec;
    // Past the budget the next clients wait in the listen queue: an accepted request must
    // still find a descriptor for its upstream.
    while (live_connections.load() >= connection_budget() && acceptor->is_open()) {
      pause.expires_after(std::chrono::milliseconds(5));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    tcp::socket socket = co_await acceptor->async_accept(asio::make_strand(io),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return Result<void>();
    if (!ec) keep_from_children(socket.native_handle());
    if (ec) {
      if (transient_accept_error(ec)) {
        pause.expires_after(std::chrono::milliseconds(100));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      co_return fail(ErrorKind::Network, "accept: " + ec.message());
    }
    ++live_connections;
    // The executor is taken before the socket moves into the coroutine.
    auto strand = socket.get_executor();
    asio::co_spawn(strand, handler(std::move(socket)), [](const std::exception_ptr&) { --live_connections; });
  }
}

asio::awaitable<boost::system::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                     http::request_parser<http::string_body>& parser,
                                                     std::chrono::milliseconds idle,
                                                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  boost::system::error_code ec;
  while (!parser.is_done()) {
    auto wait = std::chrono::steady_clock::duration(idle);
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) {
        stream.close();
        co_return beast::error::timeout;
      }
      wait = std::min(wait, left);
    }
    stream.expires_after(wait);
    co_await http::async_read_some(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  stream.expires_never();
  co_return ec;
}

std::size_t connection_budget() {
  // A proxied request holds its client's socket, its upstream's and the client's wake-up pair;
  // a few descriptors stay for everything else of the process.
  constexpr std::size_t kPerConnection = 4, kKept = 64, kLeast = 16;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  return std::max(kLeast, soft > kKept ? (soft - kKept) / kPerConnection : 0);
}

Result<void> raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail(ErrorKind::Internal, std::string("getrlimit: ") + std::strerror(errno));
  if (limit.rlim_cur == limit.rlim_max) return {};
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return fail(ErrorKind::Internal, std::string("setrlimit: ") + std::strerror(errno));
  return {};
}

}  // namespace corvalendix::net
