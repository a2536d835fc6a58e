/*
 * Runs an HTTP/1 server on loopback whose reply, or failure, is chosen by the request's path and
 * query. The constructor sets up TLS when asked, binds the port, spawns the accept coroutine and
 * then starts the threads that drive it. Each accepted socket gets a coroutine of its own, plain
 * or TLS, and both kinds enter the same serve loop, which records a request, picks a route and
 * writes the answer. The record, the flaky counters and the cached bodies are shared between
 * connections and guarded by one mutex.
 */
#include "upstream/upstream.hpp"

// GCC 12 takes the coroutine frame's own operator new/delete pair of Asio's awaitable for a
// mismatch; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <openssl/ssl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include "net/loopback_server.hpp"

namespace corvalendix::testing {

using namespace net::served;
using asio::awaitable;
using asio::use_awaitable;

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A percent sign is decoded only when two hex digits follow; otherwise it stays as it is, so "50%"
// and "%zz" come out unchanged. "a%20b+c" gives "a b c".
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

// Later duplicates overwrite earlier ones: "?a=1&a=2" leaves a=2. A key without "=" maps to an
// empty string, so count() still finds it. Pairs are split before decoding, so a value may hold an
// encoded "&".
std::map<std::string, std::string> query_of(std::string_view target) {
  std::map<std::string, std::string> q;
  auto qm = target.find('?');
  if (qm == std::string_view::npos) return q;
  std::string_view rest = target.substr(qm + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    q[percent_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return q;
}

}  // namespace

std::string pattern_bytes(std::size_t n) {
  std::string out(n, '\0');
  // The seed must not be zero, or this xorshift generator would stay at zero. As it is fixed, a
  // test can rebuild the expected bytes, and a shorter pattern is a prefix of a longer one.
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// "中文测试：你好，世界" in GBK.
const std::string kGbkText = from_hex("d6d0cec4b2e2cad4a3bac4e3bac3a3accac0bde7");
const std::string kChineseUtf8 = "中文测试：你好，世界";

std::string utf16le(std::string_view ascii_or_bmp_utf8) {
  // Enough for the fixed test texts: decode UTF-8 (BMP only) and write UTF-16LE.
  std::string out;
  for (std::size_t i = 0; i < ascii_or_bmp_utf8.size();) {
    auto c = static_cast<unsigned char>(ascii_or_bmp_utf8[i]);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = ((c & 0x1F) << 6) | (ascii_or_bmp_utf8[i + 1] & 0x3F);
      i += 2;
    } else {
      // Three bytes carry 4, 6 and 6 bits: E4 B8 AD gives 0x4E2D, written below as 2D 4E, low byte
      // first. The index moves by whole sequences, so the input must be complete, valid UTF-8.
      cp = ((c & 0x0F) << 12) | ((ascii_or_bmp_utf8[i + 1] & 0x3F) << 6) | (ascii_or_bmp_utf8[i + 2] & 0x3F);
      i += 3;
    }
    out.push_back(static_cast<char>(cp & 0xFF));
    out.push_back(static_cast<char>(cp >> 8));
  }
  return out;
}

struct Canned {
  std::string body;
  std::optional<std::string> type;
};

// In several entries the declared charset is absent or disagrees with the byte order mark, so a
// client has to decide which to follow. An unknown name gives nullopt, which the route turns into
// a 404.
std::optional<Canned> charset_body(std::string_view name) {
  if (name == "gbk") return Canned{kGbkText, "text/plain; charset=GBK"};
  if (name == "gbk-undeclared") return Canned{kGbkText, "text/plain"};
  if (name == "utf8") return Canned{kChineseUtf8, "text/plain; charset=utf-8"};
  if (name == "utf8-bom") return Canned{"\xEF\xBB\xBF" + kChineseUtf8, "text/plain"};
  if (name == "utf8-bom-declared-gbk") return Canned{"\xEF\xBB\xBF" + kChineseUtf8, "text/plain; charset=gbk"};
  if (name == "utf16le-bom-declared-gbk") return Canned{"\xFF\xFE" + utf16le(kChineseUtf8), "text/plain; charset=gbk"};
  if (name == "latin1") return Canned{"caf\xE9", "text/html; charset=ISO-8859-1"};
  if (name == "invalid-utf8") return Canned{"ok \xFF\xFE end", "text/plain"};
  // The length is passed because the literal holds NUL bytes; built from the pointer alone, the
  // string would end after 8 bytes instead of 16.
  if (name == "binary") return Canned{std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "application/octet-stream"};
  return std::nullopt;
}

struct ConnectionInfo {
  std::vector<std::string> alpn;
};

// Asio keeps its own pointer in the SSL object's app data; ours goes into an index of its own.
int info_index() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Walks the client's list, where a length byte precedes each name: 02 "h2" 08 "http/1.1" is read
// at offsets 0 and 3 and ends at 12. Names are recorded even when none fits. Without http/1.1 the
// handshake goes on with no protocol selected, rather than failing.
int select_alpn(SSL* ssl, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
                void*) {
  auto* info = static_cast<ConnectionInfo*>(SSL_get_ex_data(ssl, info_index()));
  bool has_http11 = false;
  for (unsigned i = 0; i < inlen;) {
    unsigned n = in[i];
    std::string proto(reinterpret_cast<const char*>(in + i + 1), n);
    if (info) info->alpn.push_back(proto);
    if (proto == "http/1.1") {
      has_http11 = true;
      *out = in + i + 1;
      *outlen = static_cast<unsigned char>(n);
    }
    i += n + 1;
  }
  return has_http11 ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::vector<std::string> ReceivedRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) out.push_back(v);
  return out;
}

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

struct Upstream::Impl : std::enable_shared_from_this<Impl> {
  asio::io_context io;
  std::optional<asio::ssl::context> ssl;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::uint16_t port = 0;

  // Guards received, flaky_counts and sizes, which handlers on several threads change; connections
  // is atomic and needs no lock.
  mutable std::mutex mutex;
  std::vector<ReceivedRequest> received;
  std::map<std::string, int> flaky_counts;
  std::atomic<std::size_t> connections{0};
  std::map<std::size_t, std::string> sizes;  // cached /size bodies

  void record(ReceivedRequest r) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(r));
  }

  awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
        continue;
      }
      ++connections;
      socket.set_option(tcp::no_delay(true), ec);
      if (ssl)
        asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
      else
        asio::co_spawn(io, serve_plain(std::move(socket)), asio::detached);
    }
  }

  awaitable<void> serve_plain(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    ConnectionInfo info;
    co_await serve(stream, info, false);
  }

  awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *ssl);
    ConnectionInfo info;
    // Must be set before the handshake, where the ALPN callback reads it. info is destroyed before
    // stream, so the pointer is cleared at the end.
    SSL_set_ex_data(stream.native_handle(), info_index(), &info);
    boost::system::error_code ec;
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(use_awaitable, ec));
    if (!ec) co_await serve(stream, info, true);
    SSL_set_ex_data(stream.native_handle(), info_index(), nullptr);
  }

  // A zero linger time makes close drop unsent data and send a TCP RST, so the client sees a reset
  // instead of an orderly end.
  template <class Stream>
  static void reset(Stream& stream) {
    auto& sock = beast::get_lowest_layer(stream).socket();
    boost::system::error_code ec;
    sock.set_option(asio::socket_base::linger(true, 0), ec);
    sock.close(ec);
  }

  // Works on the TCP socket below any TLS layer, so no TLS close_notify is sent; the client just
  // sees the TCP stream end.
  template <class Stream>
  static void close(Stream& stream) {
    auto& sock = beast::get_lowest_layer(stream).socket();
    boost::system::error_code ec;
    sock.shutdown(tcp::socket::shutdown_both, ec);
    sock.close(ec);
  }

  // Takes data by value: the buffer refers to it while the write is suspended, so it must live in
  // the coroutine frame. Errors are dropped, as the callers end the connection afterwards anyway.
  template <class Stream>
  awaitable<void> write_raw(Stream& stream, std::string data) {
    boost::system::error_code ec;
    co_await asio::async_write(stream, asio::buffer(data), asio::redirect_error(use_awaitable, ec));
  }

  // One pass handles one request. Routes that break the connection act on the stream themselves
  // and co_return; the others fill res, type and body and fall through to the common write at the
  // end.
  template <class Stream>
  awaitable<void> serve(Stream& stream, ConnectionInfo& info, bool tls) {
    // Kept across requests because a read can take in bytes of the next one; a parser serves for
    // one message only and is made anew.
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(256ull << 20);
      parser.header_limit(256 * 1024);
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(120));
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      if (ec) co_return;
      // The read deadline would otherwise still be in force for the answer, which a route may
      // delay for longer.
      beast::get_lowest_layer(stream).expires_never();
      auto& req = parser.get();

      ReceivedRequest r;
      r.method = std::string(req.method_string());
      r.target = std::string(req.target());
      r.version = req.version();
      for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      r.body = req.body();
      r.tls = tls;
      r.alpn_offered = info.alpn;
      // Recorded before the answer goes out, so a test that has its response finds the request
      // here. A copy is stored, since the routes below still use r.
      record(r);

      const std::string target = r.target;
      const std::string path = target.substr(0, target.find('?'));
      auto q = query_of(target);
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.keep_alive(req.keep_alive());
      std::optional<std::string> type = "text/plain; charset=utf-8";
      std::string body = "ok";

      if (path.starts_with("/status/")) {
        res.result(static_cast<unsigned>(std::stoul(path.substr(8))));
        body = q.count("body") ? q["body"] : "status " + path.substr(8);
        if (q.count("type")) type = q["type"];
      } else if (path == "/bytes") {
        body = from_hex(q["hex"]);
        type = q.count("type") ? std::optional<std::string>(q["type"]) : std::nullopt;
      } else if (path.starts_with("/charset/")) {
        if (auto c = charset_body(path.substr(9))) {
          body = c->body;
          type = c->type;
        } else {
          res.result(http::status::not_found);
        }
      } else if (path.starts_with("/size/")) {
        std::size_t n = std::stoul(path.substr(6));
        {
          std::lock_guard lock(mutex);
          // The first request of a size finds an empty entry and fills it; the lock also covers
          // the copy, as another thread may be filling the same entry.
          auto& cached = sizes[n];
          if (cached.size() != n) cached.assign(n, 'a');
          body = cached;
        }
        type = "text/plain";
      } else if (path.starts_with("/pattern/")) {
        body = pattern_bytes(std::stoul(path.substr(9)));
        type = "application/octet-stream";
      } else if (path.starts_with("/cut-body/")) {
        const std::size_t n = std::stoul(path.substr(10));
        // Written raw because prepare_payload would set a matching Content-Length: for n = 1000
        // the head promises 2000 bytes and 1000 follow.
        co_await write_raw(stream, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                       std::to_string(2 * n) + "\r\n\r\n" + pattern_bytes(n));
        reset(stream);
        co_return;
      } else if (path == "/slow-head") {
        asio::steady_timer t(io, std::chrono::milliseconds(std::stoul(q["ms"])));
        co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
        body = "slow";
      } else if (path == "/stall-body") {
        co_await write_raw(stream,
                           "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n0123456789");
        asio::steady_timer t(io, std::chrono::milliseconds(std::stoul(q["ms"])));
        co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
        close(stream);
        co_return;
      } else if (path == "/redirect") {
        res.result(q.count("code") ? static_cast<unsigned>(std::stoul(q["code"])) : 302u);
        res.set(http::field::location, q["to"]);
        body = "";
      } else if (path.starts_with("/chain/")) {
        // /chain/2 redirects to /chain/1, then to /chain/0, which answers 200: n redirects and n +
        // 1 requests.
        int n = std::stoi(path.substr(7));
        if (n > 0) {
          res.result(http::status::found);
          res.set(http::field::location, "/chain/" + std::to_string(n - 1));
          body = "";
        } else {
          body = "chain end";
        }
      } else if (path == "/reset") {
        reset(stream);
        co_return;
      } else if (path == "/close") {
        close(stream);
        co_return;
      } else if (path.starts_with("/flaky/")) {
        const std::string key = path.substr(7);
        int fail = q.count("fail") ? std::stoi(q["fail"]) : 1;
        int seen;
        {
          // The lock ends before the co_await below: a coroutine may resume on another thread, and
          // a std::mutex has to be unlocked by the thread that locked it. With fail=2, seen is 0
          // and 1 for the failing requests and 2 for the first that recovers.
          std::lock_guard lock(mutex);
          seen = flaky_counts[key]++;
        }
        if (seen < fail) {
          const std::string mode = q.count("mode") ? q["mode"] : "reset";
          if (mode == "close") {
            close(stream);
          } else if (mode == "body") {
            co_await write_raw(stream, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n\r\npart");
            close(stream);
          } else {
            reset(stream);
          }
          co_return;
        }
        body = "recovered";
      } else if (path == "/headers/set-cookie-twice") {
        res.insert(http::field::set_cookie, "a=1");
        res.insert(http::field::set_cookie, "b=2");
      } else if (path == "/headers/high-byte") {
        res.set("X-High", "caf\xE9");
        res.set("X-Plain", "visible\ttab");
      } else if (path == "/echo") {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [n, v] : r.headers) headers.push_back({n, v});
        nlohmann::json j{{"method", r.method}, {"target", r.target}, {"headers", headers},
                         {"body", r.body},     {"tls", tls},         {"alpn", r.alpn_offered}};
        // Bodies and headers may hold bytes that are not UTF-8; the replace handler writes U+FFFD
        // for them, where the default handler would throw.
        body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        type = "application/json";
      }

      if (type) res.set(http::field::content_type, *type);
      const unsigned code = res.result_int();
      // These statuses allow no body, and prepare_payload throws if one is present.
      if (code == 204 || code == 304 || (code >= 100 && code < 200)) body.clear();
      res.body() = std::move(body);
      res.prepare_payload();
      co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
      if (ec || !res.keep_alive()) {
        close(stream);
        co_return;
      }
    }
  }
};

Upstream::Upstream(Options options) : impl_(std::make_shared<Impl>()) {
  auto& im = *impl_;
  if (options.tls) {
    im.ssl.emplace(asio::ssl::context::tls_server);
    im.ssl->use_certificate_chain(asio::buffer(options.tls->cert_pem));
    im.ssl->use_private_key(asio::buffer(options.tls->key_pem), asio::ssl::context::pem);
    SSL_CTX_set_alpn_select_cb(im.ssl->native_handle(), &select_alpn, nullptr);
  }
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), options.port);
  im.acceptor.open(ep.protocol());
  im.acceptor.set_option(tcp::acceptor::reuse_address(true));
  im.acceptor.bind(ep);
  im.acceptor.listen(asio::socket_base::max_listen_connections);
  // Read back after bind, since port 0 in the options lets the system choose.
  im.port = im.acceptor.local_endpoint().port();
  // Spawned before the threads start, because run() returns at once when the context has no work.
  // The socket already listens, so a client can connect as soon as the constructor returns.
  asio::co_spawn(im.io, im.accept_loop(), asio::detached);
  for (unsigned i = 0; i < std::max(1u, options.threads); ++i) im.threads.emplace_back([&im] { im.io.run(); });
}

// Stops without waiting for open connections. The threads must be joined before impl_ goes, since
// they hold a plain reference to it.
Upstream::~Upstream() {
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

std::uint16_t Upstream::port() const { return impl_->port; }

std::string Upstream::base_url() const {
  return std::string(impl_->ssl ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

// A copy made under the lock, so the caller can walk it while requests still come in.
std::vector<ReceivedRequest> Upstream::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::size_t Upstream::received_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

// Leaves the flaky counters and the connection count as they are, so a key that has recovered does
// not fail anew.
void Upstream::clear_received() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
}

std::size_t Upstream::connections() const { return impl_->connections.load(); }

}  // namespace corvalendix::testing
