#include "net/loopback_server.hpp"
#include "net/ascii_text.hpp"

#include <fcntl.h>

// GCC 12 takes the coroutine frame's own operator new/delete pair of Asio's awaitable for a
// mismatch; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cerrno>
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvalendix::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {


bool transient_accept_error(const boost::system::error_code& ec) {
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EPERM: case EPROTO: case EINTR:
      return true;
    default:
      return false;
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

std::variant<tcp::acceptor, std::string> bind_loopback(asio::io_context& io, const std::string& address,
                                                       std::uint16_t port) {
  try {
    tcp::resolver resolver(io);
    auto results = resolver.resolve(address, std::to_string(port), tcp::resolver::numeric_host | tcp::resolver::numeric_service);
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
    return std::string(e.what());
  }
}

asio::awaitable<std::optional<std::string>> serve_connections(asio::io_context& io,
                                                              std::shared_ptr<tcp::acceptor> acceptor,
                                                              ConnectionHandler handler) {
  asio::steady_timer pause(acceptor->get_executor());
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(io.get_executor(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return std::nullopt;
    if (!ec) keep_from_children(socket.native_handle());
    if (ec) {
      if (transient_accept_error(ec)) {
        pause.expires_after(std::chrono::milliseconds(100));
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      co_return "accept: " + ec.message();
    }
    asio::co_spawn(io, handler(std::move(socket)), asio::detached);
  }
}

}  // namespace corvalendix::net
