// A fake HTTP server for the network suites whose peers the shared test upstream does not play:
// a fixed port (the Eagle library's), an answer that depends on the request's headers, raw
// bytes such as a gzip body with its Content-Encoding. Each request is read with Beast and
// answered with the raw bytes the test's function gives (nothing: the connection just closes).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <zlib.h>

#include "upstream/upstream.hpp"  // ReceivedRequest

namespace corvalendix::testing {

// One thread accepts and each connection gets a thread of its own, which reads a single request,
// answers it and shuts the socket down. The handler is called on those threads without the lock,
// possibly several at once, so whatever it shares it must guard itself. mutex_ covers received_,
// sockets_ and connections_.
class FakeHttp {
 public:
  using Handler = std::function<std::optional<std::string>(const ReceivedRequest&)>;

  // Port 0 lets the system pick a free port, which is read back after bind. The accept thread
  // starts last, when the acceptor is already listening, so a client can connect as soon as the
  // constructor returns.
  explicit FakeHttp(Handler handler, std::uint16_t port = 0) : handler_(std::move(handler)), acceptor_(io_) {
    namespace asio = boost::asio;
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor_.open(ep.protocol());
    // Lets a fixed port be bound again while closed connections of an earlier fake still linger on
    // it.
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { accept_loop(); });
  }
  // The order matters: the flag is set before the wake-up connection, so the loop sees it and
  // ends. Once the accept thread is joined, no connection can be added, and shutting the sockets
  // down frees threads still blocked in a read.
  ~FakeHttp() {
    stopping_ = true;
    boost::system::error_code ec;
    {
      // Wakes the blocking accept with one last connection.
      boost::asio::ip::tcp::socket wake(io_);
      wake.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
      thread_.join();
    }
    acceptor_.close(ec);
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      for (auto& s : sockets_) s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
      connections.swap(connections_);
    }
    // Joined without the lock, because serve() takes the same mutex to record its request and
    // would otherwise wait for ever.
    for (auto& t : connections) t.join();
  }

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<ReceivedRequest> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // A whole answer as raw bytes.
  static std::string answer(unsigned status, const std::string& body,
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    // The length comes from the body, so answer(404, "") gives "HTTP/1.1 404 X" with
    // Content-Length 0. Extra headers are added and replace nothing.
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n";
    for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
    return out + "\r\n" + body;
  }

  static std::string gzip(const std::string& text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    // compressBound is meant for the smaller zlib wrapper, so the buffer gets 64 bytes more and
    // one deflate call with Z_FINISH is enough.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(text.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec || stopping_) continue;
      // Socket and thread are stored under one lock. The list keeps each socket until the fake is
      // destroyed, so the destructor can still shut it down.
      std::lock_guard lock(mutex_);
      sockets_.push_back(socket);
      connections_.emplace_back([this, socket] { serve(*socket); });
    }
  }

  void serve(boost::asio::ip::tcp::socket& socket) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // Beast limits request bodies to 1 MB by default; this allows 1 GiB for large uploads.
    parser.body_limit(1ull << 30);
    boost::system::error_code ec;
    http::read(socket, buffer, parser, ec);
    // A connection that closes early or sends something malformed is not recorded, so received()
    // lists complete requests.
    if (ec) return;
    ReceivedRequest r;
    const auto& req = parser.get();
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req.body();
    {
      // Recorded before the answer goes out, so a client that has its answer will find its request
      // in received().
      std::lock_guard lock(mutex_);
      received_.push_back(r);
    }
    if (auto raw = handler_(r)) boost::asio::write(socket, boost::asio::buffer(*raw), ec);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }

  Handler handler_;
  // Declared before the acceptor and the sockets, which need it alive until they are destroyed.
  // Nothing runs it, as all calls here are blocking.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
  std::vector<std::thread> connections_;
};

}  // namespace corvalendix::testing
