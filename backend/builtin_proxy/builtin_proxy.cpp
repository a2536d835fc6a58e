/*
 * Accepts HTTP connections on a loopback port, forwards the JSON records posted to "/proxy" and
 * answers with the upstream's status and text. The start functions bind an acceptor; serve_bound
 * then fills a shared Config and spawns the accept loop on the caller's io_context. serve_on_lane
 * tries to move an accepted socket to a single-threaded io_context, where serve_connection takes
 * its requests one after another. It judges the head first, reads a body only for an accepted
 * POST, and gives the parsed record to handle_proxy.
 */
#include "builtin_proxy/builtin_proxy.hpp"

// GCC 12 takes the coroutine frame's own operator new/delete pair of Asio's awaitable for a
// mismatch; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "builtin_proxy/proxy_request.hpp"
#include "config/permissions.hpp"
#include "net/loopback_server.hpp"
#include "net/outgoing_request.hpp"
#include "shell/logging.hpp"
#include "net/ascii_text.hpp"

namespace corvalendix {

namespace {

using net::iequals;

using namespace net::served;
using asio::awaitable;
using asio::use_awaitable;

constexpr const char* kLogTarget = "app_lib::builtin_proxy";
constexpr std::string_view kRelayedType = "application/json; charset=utf-8";
// How long one request may take to arrive.
constexpr auto kBodyReadLimit = std::chrono::seconds(300);
// Set afresh before a write, so it bounds one answer and not the connection.
constexpr auto kWriteLimit = std::chrono::seconds(120);

// Filled in serve_bound before the accept loop is spawned, then shared as const by the
// connections, so the lanes read it without a lock.
struct Config {
  std::string app_origin;
  std::uint16_t port;
  std::chrono::milliseconds idle_limit;
};

using Request = http::request<http::string_body>;
using Answer = http::response<http::string_body>;

// The view points into the request's own storage and is valid only while that request lives with
// its fields unchanged.
std::optional<std::string_view> header(const Request& req, http::field f) {
  auto it = req.find(f);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

Answer make_answer(unsigned status, unsigned version) {
  Answer a;
  a.result(status);
  a.version(version);
  return a;
}

// The status must be set first, as it decides whether a body may follow: an upstream 204 is
// relayed with neither body nor Content-Length, while 200 with "ok" gets a length of 2.
void set_body(Answer& a, std::string body) {
  const unsigned s = a.result_int();
  if (s == 204 || s == 304 || (s >= 100 && s < 200)) return;  // no body, no length
  a.body() = std::move(body);
  a.content_length(a.body().size());
}

// 403 with nothing: no content type, no CORS headers, an empty body.
Answer refused(unsigned version) {
  Answer a = make_answer(403, version);
  a.content_length(0);
  return a;
}

// Without cors the answer has no Access-Control-Allow-Origin, and a browser keeps its text from
// the app page. serve_connection passes null when it rejects a request itself; handle_proxy passes
// the config, so the page can read why the forwarding failed.
Answer plain(unsigned status, unsigned version, std::string text, const Config* cors) {
  Answer a = make_answer(status, version);
  a.set(http::field::content_type, bsv(kTextPlain));
  if (cors) a.set(http::field::access_control_allow_origin, cors->app_origin);
  set_body(a, std::move(text));
  return a;
}

Answer not_found(unsigned version) {
  Answer a = make_answer(404, version);
  a.content_length(0);
  return a;
}

Answer method_not_allowed(unsigned version, std::string_view allow) {
  Answer a = make_answer(405, version);
  a.set(http::field::allow, bsv(allow));
  a.content_length(0);
  return a;
}

// The browser lets the page send only the headers named here; Content-Type is listed because a
// JSON type is what makes it ask first.
Answer preflight(unsigned version, const Config& cfg) {
  Answer a = make_answer(204, version);
  a.set(http::field::content_type, bsv(kTextPlain));
  a.set(http::field::access_control_allow_origin, cfg.app_origin);
  a.set(http::field::access_control_allow_methods, "POST, OPTIONS");
  a.set(http::field::access_control_allow_headers, "Content-Type");
  return a;
}

// handle_proxy: one ProxyRequest forwarded, answered with the upstream status and text.
awaitable<Answer> handle_proxy(asio::io_context& io, ProxyRequest record, unsigned version, const Config& cfg) {
  // The record lives in this coroutine's frame, so its strings can be moved out. cfg is only a
  // reference: it holds because serve_connection owns the Config and awaits this call.
  net::OutgoingRequestInput in;
  in.url = std::move(record.url);
  in.method = std::move(record.method);
  in.headers = std::move(record.headers);
  in.body = std::move(record.body);
  in.form_data = std::move(record.form_data);
  in.total_timeout_secs = kBuiltinProxyTotalTimeoutSecs;
  in.use_http1_rule = false;
  auto prepared = net::prepare_outgoing_request(std::move(in));
  // Nothing has been sent yet: an Internal error gives 500, and other kinds are put down to the
  // record with 400.
  if (!prepared) {
    unsigned status = prepared.error().kind == ErrorKind::Internal ? 500 : 400;
    co_return plain(status, version, prepared.error().message, &cfg);
  }
  prepared->announce_close = true;  // the connection is never used again
  net::SendResult result = co_await net::async_send(io, std::move(*prepared), use_awaitable);
  if (!result) {
    unsigned status = result.error().kind == ErrorKind::Network ? 502 : 500;
    co_return plain(status, version, net::send_failure_text(result.error()), &cfg);
  }
  auto& response = *result;
  // Built from nothing, so no upstream header is copied. The upstream status is passed on without
  // being judged.
  Answer a = make_answer(response.status, version);
  a.set(http::field::content_type, bsv(kRelayedType));
  a.set(http::field::access_control_allow_origin, cfg.app_origin);
  set_body(a, response.text());
  co_return a;
}

awaitable<void> serve_connection(asio::io_context* io_ptr, tcp::socket socket, std::shared_ptr<const Config> cfg) {
  auto& io = *io_ptr;
  beast::tcp_stream stream(std::move(socket));
  boost::system::error_code ec;
  stream.socket().set_option(tcp::no_delay(true), ec);
  // Outlives the loop's passes because a read may take in bytes of the next request, which the
  // next pass must parse first. The parser handles one message only and is made anew.
  beast::flat_buffer buffer;

  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(kBuiltinProxyBodyLimit);
    // One timer covers both the wait for a request and the arrival of its whole head.
    stream.expires_after(cfg->idle_limit);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    // A Content-Length over the limit is found with the head; the head itself is complete and
    // goes through the rules below first (403 and 415 come before 413).
    const bool too_large = ec == http::error::body_limit;
    // Cleared so that the branch for unusable heads does not take it; too_large keeps the fact for
    // the body step.
    if (too_large) ec = {};
    if (ec) {
      // Ordinary ends of a connection, such as a client that closes after its last answer, get no
      // reply.
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
        break;
      // A malformed head: say so and close, as a server library does.
      Answer a = plain(400, 11, "Bad Request", nullptr);
      a.keep_alive(false);
      stream.expires_after(kWriteLimit);
      co_await http::async_write(stream, a, asio::redirect_error(use_awaitable, ec));
      break;
    }

    const Request& head = parser.get();
    const unsigned version = head.version();
    const std::string_view target(head.target().data(), head.target().size());
    // Without a question mark find gives npos and substr keeps the whole target, so "/health?x=1"
    // and "/health" both become "/health".
    const std::string_view path = target.substr(0, target.find('?'));
    const auto method = head.method();
    std::optional<Answer> answer;
    bool read_body = false;

    // Tested before the path, so a wrong Host gets the same 403 whether or not the path exists.
    // The branches below set answer, except the one that sets read_body.
    if (!net::loopback_host_allowed(header(head, http::field::host), cfg->port)) {
      answer = refused(version);
    } else if (path == "/proxy") {
      if (method == http::verb::post || method == http::verb::options) {
        auto origin = header(head, http::field::origin);
        // Compared byte for byte, so app_origin must be spelled just as the browser sends it.
        if (!origin || *origin != cfg->app_origin) {
          answer = refused(version);
        } else if (method == http::verb::options) {
          answer = preflight(version, *cfg);
        } else if (!is_json_content_type(header(head, http::field::content_type))) {
          answer = plain(415, version, std::string(kMissingJsonContentType), nullptr);
        } else {
          read_body = true;
        }
      } else {
        answer = method_not_allowed(version, "POST,OPTIONS");
      }
    } else if (path == "/health") {
      if (method == http::verb::get || method == http::verb::head) {
        answer = plain(200, version, "ok", cfg.get());
        // HEAD keeps the headers of GET: plain() has already set Content-Length to 2, and clearing
        // the body does not change it.
        if (method == http::verb::head) answer->body().clear();
      } else {
        answer = method_not_allowed(version, "GET,HEAD");
      }
    } else {
      answer = not_found(version);
    }

    if (read_body) {
      // Such a client holds its body back until this line arrives. One refused by the rules above,
      // or over the limit, gets its final answer instead and need not send the body.
      if (auto expect = header(head, http::field::expect); !too_large && expect && iequals(*expect, "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(kWriteLimit);
        co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                   asio::redirect_error(use_awaitable, ec));
        if (ec) break;
      }
      // The error put aside earlier is restored, so a limit found from Content-Length (52,428,801
      // is one too many) and one found while reading end in the same 413.
      if (too_large)
        ec = http::error::body_limit;
      else
        ec = co_await net::read_body(stream, buffer, parser, cfg->idle_limit,
                                     std::chrono::steady_clock::now() + kBodyReadLimit);
      if (ec == http::error::body_limit) {
        answer = plain(413, version, std::string(kBufferBodyFailed) + "length limit exceeded", nullptr);
      } else if (ec == beast::error::timeout) {
        break;  // the stream is closed: nobody to answer
      } else if (ec) {
        answer = plain(400, version, std::string(kBufferBodyFailed) + ec.message(), nullptr);
      } else {
        stream.expires_never();  // the forwarding has its own time-outs
        auto record = read_proxy_request(parser.get().body());
        if (!record) {
          answer = plain(static_cast<unsigned>(record.error().code), version, std::move(record.error().message),
                         nullptr);
        } else {
          // The record has its own strings, so the raw text, which may be some 50 MB, is let go
          // before the wait for the upstream.
          parser.get().body().clear();
          parser.get().body().shrink_to_fit();
          answer = co_await handle_proxy(io, std::move(*record), version, *cfg);
        }
      }
    }

    // A request whose body was not read leaves the connection unusable for another one.
    const bool keep = parser.is_done() && parser.get().keep_alive();
    // Whichever way led here has set answer. A GET without a body is done after its head and can
    // keep the connection; a POST refused with its body unread is not done, so the connection
    // closes.
    answer->keep_alive(keep);
    stream.expires_after(kWriteLimit);
    co_await http::async_write(stream, *answer, asio::redirect_error(use_awaitable, ec));
    if (ec || !keep) break;
  }
  // Tells the client that nothing more will come. The error is ignored, since a time-out may have
  // closed the socket already.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// The proxy's connections run on lanes: run times of one thread each, with a reactor of their
// own. A request's reads, its upstream transfer and its answer then stay on one thread instead
// of waking another thread of the shared run time at every step. The lanes belong to the run
// time the proxy was started on and end with it.
class Lanes final : public asio::execution_context::service {
 public:
  using key_type = Lanes;
  static inline asio::execution_context::id id;

  explicit Lanes(asio::execution_context& owner) : asio::execution_context::service(owner) {
    // hardware_concurrency() may give 0 when the number is unknown, and next() divides by the
    // number of lanes.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      // Held by pointer, so the io_context address given to the thread stays valid when lanes_
      // grows.
      auto lane = std::make_unique<Lane>();
      lane->thread = std::thread([io = &lane->io] { io->run(); });
      lanes_.push_back(std::move(lane));
    }
  }
  ~Lanes() override { stop(); }

  // Round robin: with 4 lanes, counts 0 to 5 give lanes 0, 1, 2, 3, 0, 1. Not to be called after
  // stop(), which empties the list.
  asio::io_context& next() { return lanes_[next_++ % lanes_.size()]->io; }

 private:
  struct Lane {
    asio::io_context io{1};
    // Keeps run() from returning while the lane has no work. Declared after io, so it is destroyed
    // before it.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
  };

  // Work left on a lane (connections, transfers) is dropped with it, as on the run time.
  void shutdown() override { stop(); }
  // The lanes are all told to stop before the first join, so they wind down side by side. The
  // joins must precede clear(), which destroys the contexts the threads run. A second call finds
  // an empty list and does nothing.
  void stop() {
    for (auto& lane : lanes_) lane->io.stop();
    for (auto& lane : lanes_)
      if (lane->thread.joinable()) lane->thread.join();
    lanes_.clear();
  }

  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> next_{0};
};

// Moves an accepted connection onto a lane and serves it there; ends when the connection does.
awaitable<void> serve_on_lane(asio::io_context* io, asio::io_context* lane, tcp::socket socket,
                              std::shared_ptr<const Config> cfg) {
  boost::system::error_code ec;
  // Asked before release(), after which the socket can no longer tell its protocol, and assign()
  // needs it.
  const auto protocol = socket.local_endpoint(ec).protocol();
  if (!ec) {
    const auto fd = socket.release(ec);
    if (!ec) {
      // From release() until an assign() succeeds no object owns fd. If the lane's socket does not
      // take it, the first socket gets it back; if that fails too, it is closed by hand so that it
      // does not leak.
      tcp::socket moved(*lane);
      moved.assign(protocol, fd, ec);
      if (!ec) {
        co_await asio::co_spawn(*lane, serve_connection(lane, std::move(moved), std::move(cfg)), use_awaitable);
        co_return;
      }
      socket.assign(protocol, fd, ec);
      if (ec) {
        ::close(fd);
        co_return;
      }
    }
  }
  // The descriptor could not change hands: served where it was accepted.
  co_await serve_connection(io, std::move(socket), std::move(cfg));
}

// Serves on an acceptor already bound, after the Info line.
std::uint16_t serve_bound(asio::io_context& io, tcp::acceptor bound, const BuiltinProxyOptions& options) {
  auto cfg = std::make_shared<Config>();
  cfg->app_origin = options.app_origin.empty() ? std::string(config::kAppOrigin) : options.app_origin;
  cfg->idle_limit = options.idle_limit;
  auto acceptor = std::make_shared<tcp::acceptor>(std::move(bound));
  // Taken from the acceptor because options.port may be 0. It must be set before the loop starts,
  // as the Host check uses it.
  cfg->port = acceptor->local_endpoint().port();
  shell::log(kLogTarget)->info("[builtin_proxy] Listening on http://{}:{}", options.address, cfg->port);
  auto& lanes = asio::use_service<Lanes>(io);
  auto handler = [&io, &lanes, cfg = std::shared_ptr<const Config>(cfg)](tcp::socket socket) {
    return serve_on_lane(&io, &lanes.next(), std::move(socket), cfg);
  };
  asio::co_spawn(acceptor->get_executor(), net::serve_connections(io, acceptor, handler),
                 [](std::exception_ptr e, Result<void> ended) {
                   // An exception is turned into an error Result, so one line reports both kinds
                   // of failure; a normal end logs nothing.
                   if (e) ended = fail(ErrorKind::Internal, "the server task ended unexpectedly");
                   if (!ended) shell::log(kLogTarget)->error("[builtin_proxy] Server error: {}", ended.error().message);
                 });
  return cfg->port;
}

Result<std::uint16_t> serve_or_report(asio::io_context& io, Result<tcp::acceptor> bound,
                                      const BuiltinProxyOptions& options) {
  if (!bound) {
    shell::log(kLogTarget)->error("[builtin_proxy] Server error: {}", bound.error().message);
    return std::unexpected(std::move(bound.error()));
  }
  return serve_bound(io, std::move(*bound), options);
}

// The options and the callback come by value because the coroutine outlives the call that spawned
// it.
asio::awaitable<void> bind_when_free(asio::io_context& io, BuiltinProxyOptions options, std::chrono::milliseconds wait,
                                     std::function<void(Result<std::uint16_t>)> on_result) {
  const auto until = std::chrono::steady_clock::now() + wait;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    auto bound = net::bind_loopback(io, options.address, options.port);
    const bool busy = !bound && bound.error().code == EADDRINUSE;
    // Errors other than EADDRINUSE are final at once. The clock is read after the attempt, so even
    // a wait of 0 makes one; 90 seconds with pauses of 500 ms allow about 180.
    if (!busy || std::chrono::steady_clock::now() >= until) {
      auto started = serve_or_report(io, std::move(bound), options);
      if (on_result) on_result(std::move(started));
      co_return;
    }
    pause.expires_after(kBusyPortRetry);
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

Result<std::uint16_t> start_builtin_proxy(asio::io_context& io, BuiltinProxyOptions options) {
  return serve_or_report(io, net::bind_loopback(io, options.address, options.port), options);
}

void start_builtin_proxy_when_free(asio::io_context& io, BuiltinProxyOptions options, std::chrono::milliseconds wait,
                                   std::function<void(Result<std::uint16_t>)> on_result) {
  // A failed bind is logged in serve_or_report and does not arrive here; this handler sees only
  // exceptions, including one thrown by on_result.
  asio::co_spawn(io, bind_when_free(io, std::move(options), wait, std::move(on_result)), [](std::exception_ptr e) {
    if (e) shell::log(kLogTarget)->error("[builtin_proxy] Server error: the server task ended unexpectedly");
  });
}

void run_builtin_proxy(shell::Runtime& runtime) { start_builtin_proxy_when_free(runtime.io(), {}, kBusyPortWait); }

}  // namespace corvalendix
