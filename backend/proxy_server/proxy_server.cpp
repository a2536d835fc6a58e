/*
 * Runs a local HTTP server that checks every request and passes accepted calls on to one
 * configured base URL, handing the answer back as it arrives. start_proxy_server picks a port and
 * run_proxy_server binds it and starts the accept loop; serve_connection then handles the requests
 * of one connection in turn, and relay carries one call upstream and back. Connections share a
 * Config that is filled before the first is accepted and read-only afterwards. The running task
 * and its port live in ProxyServerState, each behind its own lock, while an atomic flag tells
 * whether the accept loop still runs.
 */
#include "proxy_server/proxy_server.hpp"

// GCC 12 takes the coroutine frame's own operator new/delete pair of Asio's awaitable for a
// mismatch; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "config/permissions.hpp"
#include "net/dashscope.hpp"
#include "net/http_status.hpp"
#include "net/loopback_server.hpp"
#include "shell/logging.hpp"
#include "net/ascii_text.hpp"

namespace corvalendix {

namespace {

using net::lowered;
using net::printable;

using namespace net::served;
using asio::awaitable;
using asio::use_awaitable;

constexpr const char* kLogTarget = "app_lib::proxy_server";
constexpr std::string_view kRelayedType = "application/octet-stream";

using Answer = http::response<http::string_body>;

// The result borrows the message's storage, so it must not outlive the request it was read from.
std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte gives the sequence length and the first bits, and each continuation byte adds six
// more. E2 82 AC goes 0x02, 0x82, 0x20AC. Empty text is valid.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, so a sequence cut short at the end is
    // refused before the loop below could read past it.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by the number of continuation bytes: the smallest code point that needs that many.
    // C0 AF yields 0x2F, below 0x80, and is refused as overlong; surrogates and values above
    // 0x10FFFF are refused too.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Request headers that never go upstream: the three the client supplies itself, the
// hop-by-hop ones (the body arrives de-chunked), and accept-encoding, so that a compressed
// answer is decoded here instead of relayed as bytes the page cannot know are compressed.
bool dropped_header(std::string_view lower_name) {
  // The comparison is case-sensitive, so the caller must pass a lowered name, as forwarded_headers
  // does.
  for (std::string_view n : {"host", "connection", "content-length", "accept-encoding", "transfer-encoding", "te",
                             "trailer", "upgrade", "keep-alive", "proxy-connection"})
    if (lower_name == n) return true;
  return false;
}

// Tab is the one control character let through; CR, LF and bytes from 0x80 up fail. An empty value
// passes.
bool visible_text(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

// The port is the one really bound, since the Host check compares against it.
struct Config {
  std::string base_url;
  std::string app_origin;
  std::uint16_t port = 0;
  std::chrono::milliseconds idle_limit = kIdleLimit;
};

// What of a decoded capture may be logged: an encoded "?" or "#" may carry a key after it.
std::string_view loggable_capture(std::string_view captured) {
  return captured.substr(0, captured.find_first_of("?#"));
}

Answer make_answer(unsigned status, unsigned version) {
  Answer a;
  a.result(status);
  a.version(version);
  return a;
}

// The explicit zero length tells a client on a kept connection that the answer is over.
Answer empty_answer(unsigned status, unsigned version) {
  Answer a = make_answer(status, version);
  a.content_length(0);
  return a;
}

// Takes the common fields base so that both the string answers and the streamed response in relay
// can use it.
void allow_origin(http::fields& a, const Config& cfg) {
  a.set(http::field::access_control_allow_origin, cfg.app_origin);
  a.set(http::field::vary, "Origin");
}

// The status must be set before this call, because it decides whether a body is allowed. For 1xx,
// 204 and 304 the text is dropped and no length is written.
void set_body(Answer& a, std::string body) {
  const unsigned s = a.result_int();
  if (s == 204 || s == 304 || (s >= 100 && s < 200)) return;
  a.body() = std::move(body);
  a.content_length(a.body().size());
}

Answer text_answer(unsigned status, unsigned version, std::string text, const Config& cfg) {
  Answer a = make_answer(status, version);
  a.set(http::field::content_type, bsv(kTextPlain));
  allow_origin(a, cfg);
  set_body(a, std::move(text));
  return a;
}

// The max-age of 600 lets the browser reuse this permission for ten minutes before asking again.
Answer preflight(unsigned version, const Config& cfg) {
  Answer a = make_answer(204, version);
  allow_origin(a, cfg);
  a.set(http::field::access_control_allow_methods, bsv(kApiProxyAllowedMethods));
  a.set(http::field::access_control_allow_headers, bsv(kApiProxyAllowedHeaders));
  a.set(http::field::access_control_max_age, "600");
  return a;
}

// HEAD counts as routed although serve_connection answers it with 405 later: that way it gets the
// logged answer with the CORS headers instead of the empty one. OPTIONS is handled before this
// test.
bool routed_method(http::verb m) {
  return m == http::verb::get || m == http::verb::post || m == http::verb::put || m == http::verb::delete_ ||
         m == http::verb::patch || m == http::verb::head;
}

// An absent header gives nullopt, an empty one an empty view. The view points into the request.
std::optional<std::string_view> header(const http::request_parser<http::string_body>::value_type& req, http::field f) {
  auto it = req.find(f);
  if (it == req.end()) return std::nullopt;
  return sv(it->value());
}

// The upstream's answer as it arrives, head first; the reader waits on the connection's strand.
class UpstreamReader {
 public:
  UpstreamReader(beast::tcp_stream& stream, std::shared_ptr<net::BodyStream> body)
      : ex_(stream.get_executor()), body_(std::move(body)), wake_(std::make_shared<asio::steady_timer>(ex_)) {}
  ~UpstreamReader() { body_->cancel(); }  // the client went away or the answer was cut off

  // Returns once there is a head, some data or the end; an empty piece means nothing has come yet.
  // A wake without news is harmless, as the loop simply asks again.
  awaitable<net::BodyStream::Piece> next() {
    for (;;) {
      // The callback holds its own copies of the timer and executor, not this reader, so a call
      // that comes late, after the reader is gone, still touches live objects.
      auto piece = body_->take([timer = wake_, ex = ex_] { asio::post(ex, [timer] { timer->cancel(); }); });
      if (piece.head || !piece.data.empty() || piece.ended) co_return piece;
      // Woken by the cancel above, which runs on this strand once the wait is queued.
      wake_->expires_at(asio::steady_timer::time_point::max());
      // The error is ignored on purpose: a cancelled wait is the normal way to be woken, and
      // redirect_error keeps it from being thrown.
      boost::system::error_code ec;
      co_await wake_->async_wait(asio::redirect_error(use_awaitable, ec));
    }
  }

 private:
  asio::any_io_executor ex_;
  std::shared_ptr<net::BodyStream> body_;
  std::shared_ptr<asio::steady_timer> wake_;
};

// Gives nullopt when the length is unknown or cannot be relied on, and relay then sends chunks or
// gathers the body. The coding check wins wherever it stands in the list; of several
// content-length headers the last one counts.
std::optional<std::uint64_t> relayed_length(const net::HeaderList& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    // A coded body arrives decoded: its length is not the upstream's.
    if (lowered(name) == "content-encoding" && lowered(value) != "identity") return std::nullopt;
    if (lowered(name) != "content-length") continue;
    try {
      std::size_t used = 0;
      length = std::stoull(value, &used);
      // The whole value must be used up: "12, 12" parses as 12 with 2 of 6 characters used and so
      // counts as unknown. Text without digits or a number too large throws and ends the same way.
      if (used != value.size()) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return length;
}

// Sends one call upstream and relays the answer: status and head as soon as they come, the
// body as it comes, no faster than the client takes it. A body that breaks off ends the
// answer unfinished (no last chunk, or short of its length), so the client sees a failure
// rather than a short success. False when the connection cannot carry another request.
awaitable<bool> relay(asio::io_context& io, beast::tcp_stream& stream, const Config& cfg, ProxyCall call,
                      unsigned version, bool keep) {
  auto log = shell::log(kLogTarget);
  boost::system::error_code ec;
  // Usable only while nothing of an answer has been written. The idle limit covers this one write
  // and is lifted again afterwards.
  auto send_text = [&](unsigned status, std::string text) -> awaitable<bool> {
    Answer a = text_answer(status, version, std::move(text), cfg);
    a.keep_alive(keep);
    stream.expires_after(cfg.idle_limit);
    co_await http::async_write(stream, a, asio::redirect_error(use_awaitable, ec));
    stream.expires_never();
    co_return !ec && keep;
  };

  // The log gets the path cut at "?" or "#", while the request below is built from the whole
  // capture.
  const std::string shown = std::string(loggable_capture(call.captured));
  log->info("[Proxy] {} {} -> {}{}", printable(call.method), printable(shown), cfg.base_url, upstream_path(shown));
  net::DirectRequestInput in;
  in.url = cfg.base_url + upstream_path(call.captured);
  in.method = call.method;
  in.headers = forwarded_headers(call.headers);
  // An empty body is left unset, so the request is described as having none rather than an empty
  // one.
  if (!call.body.empty()) in.body = std::move(call.body);
  in.decode_content = true;
  auto prepared = net::prepare_direct_request(std::move(in));
  // Nothing has gone upstream yet, so a plain text answer still fits: 405 for InvalidInput, 502
  // for anything else.
  if (!prepared) {
    if (prepared.error().kind == ErrorKind::InvalidInput) co_return co_await send_text(405, "Method not allowed");
    log->error("[Proxy] Request failed: {}", prepared.error().message);
    co_return co_await send_text(502, "Proxy error: " + prepared.error().message);
  }
  auto& request = *prepared;
  auto body = std::make_shared<net::BodyStream>();
  request.body_stream = body;
  // Written before the stream's end is, so the reader sees it once `ended` is.
  auto outcome = std::make_shared<std::optional<net::SendResult>>();
  // Created before the request is sent, so that each way out of this function from here on cancels
  // the body stream.
  UpstreamReader reader(stream, body);
  net::send_outgoing_request(io, std::move(request), [outcome](net::SendResult r) { *outcome = std::move(r); });

  auto piece = co_await reader.next();
  if (!piece.head) {
    // The first test asks whether a result is there, the second whether that result is a failure.
    const Error* f = *outcome && !**outcome ? &(*outcome)->error() : nullptr;
    // A network failure becomes 502 with its message; every other ending without a head becomes
    // 500.
    if (f && f->kind == ErrorKind::Network) {
      log->error("[Proxy] Request failed: {}", f->message);
      co_return co_await send_text(502, "Proxy error: " + f->message);
    }
    log->error("[Proxy] Failed to read response body: {}", f ? f->message : std::string("no response head"));
    co_return co_await send_text(500, "Failed to read response");
  }

  const unsigned upstream_status = piece.head->first;
  // A status outside 100 to 999, such as 1000, goes to the client as 500, while the log lines keep
  // the upstream's number.
  const unsigned status = (upstream_status >= 100 && upstream_status <= 999) ? upstream_status : 500;
  // These statuses may not carry a body, so below they get neither a length nor chunked coding.
  const bool bodiless = status == 204 || status == 304 || (status >= 100 && status < 200);
  const auto length = relayed_length(piece.head->second);

  // Conclusive only after the piece with `ended` has been seen; before that the outcome may simply
  // not be there yet.
  auto failed_body = [&]() -> const Error* { return *outcome && !**outcome ? &(*outcome)->error() : nullptr; };

  // Version 11 stands for HTTP/1.1 and 10 for HTTP/1.0. Because nothing is sent until the body is
  // complete, a failure here can still become a proper 500.
  if (version < 11 && !length && !bodiless) {
    // No chunks for an HTTP/1.0 client and no length to hold it to: the body is gathered.
    std::string whole = std::move(piece.data);
    // The first piece may bring body bytes along with the head, and may already be the last, in
    // which case the loop is skipped.
    while (!piece.ended) {
      piece = co_await reader.next();
      whole += piece.data;
    }
    if (auto* f = failed_body()) {
      log->error("[Proxy] Failed to read response body: {}", f->message);
      co_return co_await send_text(500, "Failed to read response");
    }
    log->info("[Proxy] Response: {} - {} bytes", net::status_line_text(upstream_status), whole.size());
    Answer a = make_answer(status, version);
    a.set(http::field::content_type, bsv(kRelayedType));
    allow_origin(a, cfg);
    set_body(a, std::move(whole));
    a.keep_alive(keep);
    stream.expires_after(cfg.idle_limit);
    co_await http::async_write(stream, a, asio::redirect_error(use_awaitable, ec));
    stream.expires_never();
    co_return !ec && keep;
  }

  http::response<http::buffer_body> res{static_cast<http::status>(status), version};
  res.set(http::field::content_type, bsv(kRelayedType));
  allow_origin(res, cfg);
  if (!bodiless) {
    if (length)
      res.content_length(*length);
    else
      res.chunked(true);
  }
  res.keep_alive(keep);
  // No data yet but more to come: the head can go out alone, before the first body bytes are
  // handed over.
  res.body().data = nullptr;
  res.body().more = !bodiless;
  // The serializer refers to res and reads its body fields at each write, so res must outlive it
  // and is changed in place below.
  http::response_serializer<http::buffer_body> serializer{res};
  stream.expires_after(cfg.idle_limit);
  co_await http::async_write_header(stream, serializer, asio::redirect_error(use_awaitable, ec));
  // Once part of the head may be out no other answer can follow, so the connection is given up.
  if (ec) co_return false;

  std::uint64_t sent = 0;
  for (;;) {
    // Bytes that arrive for a bodiless status are discarded, but the loop still reads on to the
    // end.
    if (!piece.data.empty() && !bodiless) {
      // With 10 bytes announced and 8 sent, a piece of 5 would make 13, so none of it is written;
      // sent stays at 8 and the check after the loop closes the connection.
      if (length && sent + piece.data.size() > *length) break;  // more than announced: cut off below
      // The serializer only points at these bytes, so piece must stay untouched until the write is
      // done; it is replaced after that.
      res.body().data = piece.data.data();
      res.body().size = piece.data.size();
      res.body().more = true;
      stream.expires_after(cfg.idle_limit);
      co_await http::async_write(stream, serializer, asio::redirect_error(use_awaitable, ec));
      // need_buffer means the serializer has used up this piece and wants another, which is the
      // expected result while `more` is true.
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        log->error("[Proxy] Failed to send response body: {}", ec.message());
        co_return false;
      }
      sent += piece.data.size();
    }
    // Tested after the write, because the last piece can carry data as well as the end mark.
    if (piece.ended) break;
    piece = co_await reader.next();
  }
  stream.expires_never();

  const Error* f = piece.ended ? failed_body() : nullptr;
  // Three ways to be incomplete: the loop stopped before the end, the upstream call failed, or the
  // byte count differs from the announced length.
  if (!piece.ended || f || (length && !bodiless && sent != *length)) {
    log->error("[Proxy] Failed to read response body: {}",
               f ? f->message : "the body does not match its length (" + std::to_string(sent) + " bytes)");
    stream.close();  // unfinished on purpose: the client must not take it for the whole answer
    co_return false;
  }
  // Null data with `more` false ends the message; with chunked coding this write sends the last
  // chunk, without which the client would treat the answer as broken off.
  res.body().data = nullptr;
  res.body().size = 0;
  res.body().more = false;
  stream.expires_after(cfg.idle_limit);
  co_await http::async_write(stream, serializer, asio::redirect_error(use_awaitable, ec));
  stream.expires_never();
  log->info("[Proxy] Response: {} - {} bytes", net::status_line_text(upstream_status), sent);
  co_return !ec && keep;
}

// The socket and the config pointer are taken by value so that the coroutine owns them while it is
// suspended.
awaitable<void> serve_connection(asio::io_context* io_ptr, tcp::socket socket, std::shared_ptr<const Config> cfg) {
  auto& io = *io_ptr;
  auto log = shell::log(kLogTarget);
  beast::tcp_stream stream(std::move(socket));
  boost::system::error_code ec;
  // Small pieces of a streamed answer go out at once instead of waiting to be joined with later
  // ones.
  stream.socket().set_option(tcp::no_delay(true), ec);
  // Lives across requests because one read can already bring in bytes of the next request.
  beast::flat_buffer buffer;

  for (;;) {
    // A parser handles a single message, so each request gets a new one.
    http::request_parser<http::string_body> parser;
    parser.header_limit(64 * 1024);
    // No limit; Boost 1.74 compares a `none` limit as smaller than any length, so the
    // largest number stands for it.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    stream.expires_after(cfg->idle_limit);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
    if (ec) {
      // In these cases the client is gone, silent or finished, and nobody waits for an answer. Any
      // other error means a malformed head and gets a 400.
      if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
        break;
      // The head did not parse, so its version cannot be relied on and HTTP/1.1 is used.
      Answer a = make_answer(400, 11);
      a.set(http::field::content_type, bsv(kTextPlain));
      set_body(a, "Bad Request: " + ec.message());
      a.keep_alive(false);
      stream.expires_after(cfg->idle_limit);
      co_await http::async_write(stream, a, asio::redirect_error(use_awaitable, ec));
      break;
    }
    stream.expires_never();

    const auto& head = parser.get();
    const unsigned version = head.version();
    const auto method = head.method();
    std::optional<Answer> answer;
    std::optional<std::string> captured;

    // All checks need only the head, so a refused request is answered without reading its body.
    // Host comes first, then route, Origin and method. A path that fails to decode is reported
    // only after the Origin matched, since that answer carries text the page may read.
    if (!net::loopback_host_allowed(header(head, http::field::host), cfg->port)) {
      answer = empty_answer(403, version);
    } else if (auto path = captured_path(sv(head.target())); !path) {
      answer = empty_answer(404, version);
    } else if (auto origin = header(head, http::field::origin); !origin || *origin != cfg->app_origin) {
      answer = empty_answer(403, version);
    } else if (method == http::verb::options) {
      answer = preflight(version, *cfg);
    } else if (!routed_method(method)) {
      answer = empty_answer(405, version);
      answer->set(http::field::allow, "GET,HEAD,POST,PUT,DELETE,PATCH");
    } else if (!*path) {
      answer = text_answer(400, version, path->error().message, *cfg);
    } else {
      // The outer optional says the route matched and the inner result that it decoded; both were
      // checked above.
      captured = std::move(**path);
    }

    if (captured && method == http::verb::head) {
      const std::string shown(loggable_capture(*captured));
      log->info("[Proxy] HEAD {} -> {}{}", printable(shown), cfg->base_url, upstream_path(shown));
      answer = text_answer(405, version, "Method not allowed", *cfg);
      // Only the text goes: the Content-Length of 18 set by text_answer stays, as a HEAD answer
      // may state the length of a body it does not send.
      answer->body().clear();  // a HEAD answer carries no body
    } else if (captured) {
      // Such a client holds its body back until told to go on, so without this line the read below
      // could wait until the idle limit. It comes after the checks, so a refused request is never
      // asked for its body.
      if (auto expect = header(head, http::field::expect); expect && lowered(*expect) == "100-continue") {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream.expires_after(cfg->idle_limit);
        co_await asio::async_write(stream, asio::buffer(kContinue.data(), kContinue.size()),
                                   asio::redirect_error(use_awaitable, ec));
        if (ec) break;
      }
      ec = co_await net::read_body(stream, buffer, parser, cfg->idle_limit);
      if (ec == beast::error::timeout) {
        log->error("[Proxy] Failed to read request body: {}", ec.message());
        break;  // the stream is closed: nobody to answer
      }
      if (ec) {
        log->error("[Proxy] Failed to read request body: {}", ec.message());
        answer = text_answer(400, version, "Failed to read request body", *cfg);
      } else {
        auto& req = parser.get();
        ProxyCall call;
        call.method = std::string(sv(req.method_string()));
        call.captured = std::move(*captured);
        // Headers are copied unfiltered, repeated names as separate entries; relay drops the
        // unwanted ones through forwarded_headers.
        for (const auto& f : req)
          call.headers.emplace_back(std::string(sv(f.name_string())), std::string(sv(f.value())));
        call.body = std::move(req.body());
        // The body has been moved out by now, but keep_alive depends only on the version and
        // headers, which are still in place.
        if (!co_await relay(io, stream, *cfg, std::move(call), version, req.keep_alive())) break;
        continue;
      }
    }

    // A request whose body was not read leaves the connection unusable for another one.
    const bool keep = parser.is_done() && parser.get().keep_alive();
    answer->keep_alive(keep);
    stream.expires_after(cfg->idle_limit);
    co_await http::async_write(stream, *answer, asio::redirect_error(use_awaitable, ec));
    stream.expires_never();
    if (ec || !keep) break;
  }
  // relay or a timeout may have closed the socket already. Otherwise only the sending side is
  // shut, so bytes already queued still reach the client before the end mark.
  if (stream.socket().is_open()) stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::optional<Result<std::string>> captured_path(std::string_view target) {
  // The query is cut off here and is not part of the capture. No match, or nothing after the
  // prefix, gives nullopt; a match gives either the decoded text or an error.
  const std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(kApiProxyPrefix) || path.size() == kApiProxyPrefix.size()) return std::nullopt;
  const std::string_view raw = path.substr(kApiProxyPrefix.size());
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Both digits must lie inside the text. "%41" gives 4 * 16 + 1 = 65, "A", and the index skips
    // the digits. Decoding happens once: "%2541" becomes "%41" and stays so.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(raw[i]);  // a "%" without two hex digits stays as it is
  }
  // Checked on the decoded whole, since one character can be spread over several escapes, as in
  // "%C3%A9".
  if (!valid_utf8(decoded))
    return Result<std::string>(fail(ErrorKind::InvalidInput, "Invalid URL: the path does not decode to UTF-8 text"));
  return Result<std::string>(std::move(decoded));
}

// Makes sure of a leading slash: "v1/x" and "/v1/x" both give "/v1/x", and an empty capture gives
// "/".
std::string upstream_path(std::string_view captured) {
  std::string path;
  if (captured.starts_with("/"))
    path = captured;
  else
    path = "/" + std::string(captured);
  // Only the characters a path segment may hold stay as they are; "?", "#", "%", blanks,
  // controls and every non-ASCII byte are escaped.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // The byte must be unsigned: a negative char would give a negative index into kHex. "a b?c"
  // comes out as "/a%20b%3Fc", so a decoded "?" stays part of the path and does not start a query.
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Names come out lowered, values unchanged, in the order given. A header whose value fails the
// text check is left out whole, not trimmed.
net::HeaderList forwarded_headers(const net::HeaderList& request_headers) {
  net::HeaderList out;
  for (const auto& [name, value] : request_headers) {
    std::string lower = lowered(name);
    if (dropped_header(lower) || !visible_text(value)) continue;
    out.emplace_back(std::move(lower), value);
  }
  return out;
}

// ---------------------------------------------------------------------------------------

class ProxyServerTask {
 public:
  std::shared_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  // Shared with the accept loop's completion callback, which may outlive this task object.
  std::shared_ptr<std::atomic<bool>> listening = std::make_shared<std::atomic<bool>>(true);
};

std::uint16_t proxy_server_port(const ProxyServerTask& task) { return task.port; }
bool proxy_server_listening(const ProxyServerTask& task) { return task.listening->load(); }

// The flag drops at once, the close follows on the acceptor's own executor, where the accept loop
// uses it. The local copy keeps the acceptor alive until then, even if the task is released first.
void abort_proxy_server(ProxyServerTask& task) {
  auto acceptor = task.acceptor;
  task.listening->store(false);
  asio::post(acceptor->get_executor(), [acceptor] {
    boost::system::error_code ec;
    acceptor->close(ec);
  });
}

Result<std::shared_ptr<ProxyServerTask>> run_proxy_server(asio::io_context& io, std::uint16_t port,
                                                          ApiProxyConfig config) {
  auto log = shell::log(kLogTarget);
  auto cfg = std::make_shared<Config>();
  // Empty settings fall back to the built-in base URL and page origin.
  cfg->base_url = config.base_url.empty() ? net::dashscope_base_url() : config.base_url;
  cfg->app_origin = config.app_origin.empty() ? std::string(config::kAppOrigin) : config.app_origin;
  cfg->idle_limit = config.idle_limit;
  auto bound = net::bind_loopback(io, config.address, port);
  if (!bound) {
    log->error("Proxy server error: {}", bound.error().message);
    return std::unexpected(std::move(bound.error()));
  }
  auto task = std::make_shared<ProxyServerTask>();
  task->acceptor = std::make_shared<tcp::acceptor>(std::move(*bound));
  // Read back from the socket, so that asking for port 0 yields the port the system chose.
  task->port = task->acceptor->local_endpoint().port();
  // Must be set before the accept loop starts, as connections read it without a lock.
  cfg->port = task->port;
  log->info("Proxy server listening on {}:{}", config.address, task->port);
  // Holds io by reference, so the io_context must outlive the server; each connection gets its own
  // share of the config.
  auto handler = [&io, cfg](tcp::socket s) { return serve_connection(&io, std::move(s), cfg); };
  asio::co_spawn(task->acceptor->get_executor(), net::serve_connections(io, task->acceptor, handler),
                 [listening = task->listening](std::exception_ptr e, Result<void> ended) {
                   // Runs however the loop ends, so the status stops reporting a server whose loop
                   // has died. An exception is turned into an ordinary error to be logged; a
                   // normal end logs nothing.
                   listening->store(false);
                   if (e) ended = fail(ErrorKind::Internal, "the server task ended unexpectedly");
                   if (!ended) shell::log(kLogTarget)->error("Proxy server error: {}", ended.error().message);
                 });
  return task;
}

std::uint16_t probe_free_port(std::uint16_t from, const std::function<bool(std::uint16_t)>& can_bind) {
  // The sum is an int, so it cannot wrap: from 65534 it tries 65534 and 65535 and stops at 65536.
  // A skipped app port uses up one of the tries.
  for (int i = 0; i < kApiProxyPortProbes && from + i <= 65535; ++i) {
    const auto port = static_cast<std::uint16_t>(from + i);
    if (std::find(net::kAppServerPorts.begin(), net::kAppServerPorts.end(), port) != net::kAppServerPorts.end())
      continue;
    if (can_bind(port)) return port;
  }
  // With no free port found the first choice is returned, and the later bind reports the failure.
  return from;
}

// Needs only synchronous calls, so its io_context is never run. The port is tested, not reserved:
// run_proxy_server binds it anew and can still fail.
std::uint16_t probe_free_port(std::uint16_t from, const std::string& address) {
  asio::io_context io;
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return from;
  return probe_free_port(from, [&](std::uint16_t port) {
    tcp::acceptor probe(io);
    tcp::endpoint endpoint(ip, port);
    boost::system::error_code e;
    probe.open(endpoint.protocol(), e);
    if (!e) probe.set_option(tcp::acceptor::reuse_address(true), e);
    if (!e) probe.bind(endpoint, e);
    // Listening is tried too, because with reuse_address a bind alone can succeed on a port that
    // cannot be listened on.
    if (!e) probe.listen(128, e);
    probe.close();
    return !e;
  });
}

void start_proxy_server(asio::io_context& io, ProxyServerState& state, std::optional<std::uint16_t> port,
                        ApiProxyConfig config) {
  auto log = shell::log(kLogTarget);
  // The address is read here, before config is moved into run_proxy_server below.
  const std::uint16_t chosen = probe_free_port(port.value_or(kDefaultApiProxyPort), config.address);
  log->info("Starting proxy server on port {}", chosen);
  auto started = run_proxy_server(io, chosen, std::move(config));
  {
    std::lock_guard lock(state.port_lock);
    // Stored even if the start failed, so the status can still name the port that was tried.
    state.port = chosen;
  }
  {
    std::lock_guard lock(state.task_lock);
    // A failed start leaves a null task, which the status reports as not running.
    state.task = started ? *started : nullptr;
  }
  if (started) log->info("Proxy server started on port {}", chosen);
}

void stop_proxy_server(ProxyServerState& state) {
  std::shared_ptr<void> taken;
  {
    std::lock_guard lock(state.task_lock);
    // Taken out under the lock, so of two stops at the same time only one gets the task; the abort
    // itself runs without the lock.
    taken = std::move(state.task);
    state.task.reset();
  }
  if (!taken) return;
  // The state keeps the task as an untyped pointer; the cast holds because start_proxy_server
  // stores this type there.
  abort_proxy_server(*std::static_pointer_cast<ProxyServerTask>(taken));
  shell::log(kLogTarget)->info("Proxy server stopped");
}

// Port and task are read under separate locks, so during a start the two may belong to different
// moments. The port remains the last one chosen after a stop.
nlohmann::json get_proxy_server_status(ProxyServerState& state) {
  std::uint16_t port;
  {
    std::lock_guard lock(state.port_lock);
    port = state.port;
  }
  bool running = false;
  {
    std::lock_guard lock(state.task_lock);
    if (state.task) running = proxy_server_listening(*std::static_pointer_cast<ProxyServerTask>(state.task));
  }
  return {{"running", running}, {"port", port}, {"url", "http://127.0.0.1:" + std::to_string(port)}};
}

}  // namespace corvalendix
