// A raw HTTP/1.1 client for the server suites: writes the exact request text a test gives
// (headers a library would fix up included) and reads one answer with Beast.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvalendix::testing {

// Headers are a list of pairs rather than a map, so a name sent twice keeps both values; header()
// gives the first.
struct RawReply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Names compare without regard to case, as HTTP requires. The sizes must be equal before
  // std::equal runs, since it reads as many characters from name as n has.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return std::nullopt;
  }
};

class RawClient {
 public:
  // Throws when nobody listens on the port, so a caller can wait for a server by constructing
  // clients until one succeeds.
  explicit RawClient(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    timeval tv{30, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  RawReply exchange(std::string_view request, bool head_only = false) {
    namespace http = boost::beast::http;
    boost::asio::write(socket_, boost::asio::buffer(request.data(), request.size()));
    http::response_parser<http::string_body> parser;
    // Beast's default limit for a response body is 8 MB; this raises it to 2 GiB so that large
    // answers do not end in an error.
    parser.body_limit(1ull << 31);
    // An answer to HEAD may announce a Content-Length with no body following; without the skip,
    // the read would wait for those bytes.
    parser.skip(head_only);
    boost::system::error_code ec;
    http::read(socket_, buffer_, parser, ec);
    // Only a failed read or an unparsable answer throws; an HTTP error status comes back in the
    // reply.
    if (ec) throw std::runtime_error("reading the answer: " + ec.message());
    RawReply r;
    r.status = parser.get().result_int();
    for (const auto& f : parser.get()) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = parser.get().body();
    return r;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  // Kept between exchanges, because a read may take in bytes beyond the current answer and the
  // next call has to start with them.
  boost::beast::flat_buffer buffer_;
};

// Connections that each sent `part` (a piece of a request head) and wait.
inline std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> partial_heads(boost::asio::io_context& io,
                                                                                std::uint16_t port,
                                                                                const std::string& part, int count) {
  // The connections stay open only while the caller keeps this vector, and io must outlive it.
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
  for (int i = 0; i < count; ++i) {
    auto s = std::make_unique<boost::asio::ip::tcp::socket>(io);
    s->connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(*s, boost::asio::buffer(part));
    held.push_back(std::move(s));
  }
  return held;
}

// True when the server closed the connection (no byte came before the end).
inline bool closed_by_server(boost::asio::ip::tcp::socket& s) {
  timeval tv{10, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  boost::system::error_code ec;
  s.read_some(boost::asio::buffer(&c, 1), ec);
  // A reset counts as closed too: a server that closes with request bytes still unread may send
  // one instead of an orderly end. Any byte received leaves ec clear and gives false.
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
}

}  // namespace corvalendix::testing
