// Outgoing HTTP requests made on the user interface's behalf, shared by the built-in proxy,
// `proxy_fetch`, `proxy_fetch_raw`, the API proxy, the DashScope command, the download
// commands and the Eagle probe.
//
// What it offers:
//  - `prepare_outgoing_request`: the forwarding rule that turns a request description into a request
//    on a fresh client: the five methods, the https header rules (Origin and Referer dropped,
//    the browser User-Agent added), a multipart body from `FormDataPart`s (strict Base64),
//    HTTP/1.1 only for the host fragments when the caller asks, the connect (30 s) and total
//    time-outs.
//  - `prepare_direct_request`: a request exactly as described, with its own time-outs (or
//    none), TCP keep-alive and optional content decoding.
//  - `send_outgoing_request`: sends a prepared request asynchronously on the Asio run time
//    (libcurl's multi interface driven by the io_context; no thread is blocked while waiting),
//    follows at most 10 redirects itself (http and https only, also after redirects; 301, 302
//    and 303 turn a non-GET into a body-less GET; no credential-bearing header is sent on to
//    another scheme, host or port),
//    always verifies certificates and host names against the system store, and reports either
//    the final response or where it failed: before the response head ("Request failed: ") or
//    while reading the body ("Read body failed: ").
//  - `Response::text`: the body decoded by its Content-Type charset (net/charset.hpp).
//  - `loggable_url`: what of a URL may be logged (scheme, host, port, path; never the query,
//    the fragment or user information).
//
// Every request has its own client (libcurl multi and easy handle): no connection, cookie,
// DNS cache or TLS session is shared between requests. Nothing here logs.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/result.hpp"
#include "net/request_records.hpp"

namespace corvalendix::net {

inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; rv:109.0) Gecko/20100101 Firefox/115.0";

// The Gemini API host (also the retry marker of `proxy_fetch_raw`) and the relay that serves
// Seedance 2.0: its domain and its host's name fragment. Keep them in step with the user
// interface's SEEDANCE2_RELAY_URL.
inline constexpr std::string_view kGeminiApiHost = "generativelanguage.googleapis.com";
inline constexpr std::string_view kSeedanceRelayDomain = "zhonglian.ai";
inline constexpr std::string_view kSeedanceRelayHostLabel = "zhonglian";
inline constexpr std::array<std::string_view, 3> kHttp1OnlyHostFragments = {kGeminiApiHost, kSeedanceRelayDomain,
                                                                            kSeedanceRelayHostLabel};

inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr int kMaxRedirects = 10;

using HeaderMap = std::map<std::string, std::string>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True when the URL text holds one of the fragments (byte-wise, case-sensitive, anywhere).
bool has_http1_only_fragment(std::string_view url);

// Removes the entry named exactly "content-type" and gives it back.
std::optional<std::pair<std::string, std::string>> remove_content_type(HeaderMap& headers);

struct OutgoingRequestInput {
  std::string url;
  std::string method;
  HeaderMap headers;
  std::optional<std::string> body;
  std::optional<std::vector<FormDataPart>> form_data;
  std::uint64_t total_timeout_secs = 60;
  bool use_http1_rule = false;
};

namespace detail {
class Client;
}

struct Response;

// A reply body handed on as it arrives instead of gathered into `Response::body`. The
// exchange writes the final head, the body pieces and the end into it; the reader takes them.
// Once `high_water` bytes wait unread the transfer pauses until the reader has taken them, so
// memory stays flat however large the body is. Safe across threads.
class BodyStream {
 public:
  explicit BodyStream(std::size_t high_water = std::size_t{1} << 20) : high_water_(high_water) {}

  struct Piece {
    std::optional<std::pair<std::uint16_t, HeaderList>> head;  // once, before any data
    std::string data;
    bool ended = false;  // the exchange is over; `done` had its result before
  };

  // The reader: what came since the last call. When nothing did, `wake` is kept and called
  // (once, from any thread) when something comes.
  Piece take(std::function<void()> wake);
  // The reader goes away: the transfer ends early.
  void cancel();

  // The exchange ------------------------------------------------------------------------------
  void attach(std::function<void()> resume, std::function<void()> cancel);
  void put_head(std::uint16_t status, HeaderList headers);
  // False, taking nothing, while the reader is behind: the exchange pauses until `resume`.
  bool put_data(std::string_view data);
  void finish();

 private:
  void notify(std::unique_lock<std::mutex>& lock);

  const std::size_t high_water_;
  std::mutex mutex_;
  std::optional<std::pair<std::uint16_t, HeaderList>> head_;
  std::string data_;
  bool ended_ = false, paused_ = false, cancelled_ = false;
  std::function<void()> wake_, resume_, cancel_;
};

// A request ready to send; it owns its client.
struct PreparedRequest {
  std::string url;     // as given
  std::string method;  // one of the five, upper case
  HeaderList headers;  // after the rules, multipart Content-Type included
  std::optional<std::string> body;
  bool http1_only = false;
  std::chrono::milliseconds total_timeout{0};
  bool no_total_timeout = false;                                              // set by prepare_direct_request only
  std::optional<std::chrono::milliseconds> connect_timeout{kConnectTimeout};  // none: no limit
  std::optional<std::chrono::seconds> tcp_keepalive;                          // none: no keep-alive probes
  bool decode_content = false;                // advertise libcurl's codings and hand back decoded bytes
  std::optional<std::size_t> max_body_bytes;  // a longer body fails the request
  // Sends "Connection: close" over HTTP/1 unless the caller names a Connection header: the
  // server then closes first, so the closed connection's wait state stays on its side instead
  // of filling the ports this process connects from (which slows every connect under load).
  bool announce_close = false;
  // When set, the final reply's head and body go there as they come (Response::body stays
  // empty) and `done` still reports the end.
  std::shared_ptr<BodyStream> body_stream;
  std::shared_ptr<detail::Client> client;
};

// Preparing fails with "Failed to build client: ..." (ErrorKind::Internal), or with
// "Unsupported method: ..." or "Base64 decode failed: ..." (ErrorKind::InvalidInput).

// The whole rule, step by step: client, method, multipart, https headers, body; nothing is sent.
Result<PreparedRequest> prepare_outgoing_request(OutgoingRequestInput input);

// A request sent as the caller describes it, without the header rules above and with no
// User-Agent of ours: for the API proxy, the DashScope command, the download clients and the
// Eagle probe, each of which has its own time-outs and headers.
struct DirectRequestInput {
  std::string url;
  std::string method;  // GET, POST, PUT, DELETE or PATCH, upper case
  HeaderList headers;  // sent in order, repeated names included
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> total_timeout;    // none: no limit
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: no limit
  std::optional<std::chrono::seconds> tcp_keepalive;
  bool decode_content = false;
  // A body longer than this fails after the head (ErrorKind::Upstream) with a text naming the limit.
  std::optional<std::size_t> max_body_bytes;
};
// Fails only on the client or the method: its one InvalidInput is an unsupported method.
Result<PreparedRequest> prepare_direct_request(DirectRequestInput input);

struct Response {
  std::uint16_t status = 0;
  HeaderList headers;  // of the final response, names as received, in order
  std::string body;    // the bytes as received (no content coding is asked for)

  // The first Content-Type value, if any.
  std::optional<std::string_view> content_type() const;
  // The body decoded to UTF-8 by the Content-Type charset, a byte-order mark deciding.
  std::string text() const;
};

// A failed send's message is the client's text, e.g. "timeout: Operation timed out after 1000
// milliseconds ...", and its kind says where it failed: ErrorKind::Network before the final
// response head, ErrorKind::Upstream while reading the body, with that head's status as `code`.
using SendResult = Result<Response>;

// "Request failed: " or "Read body failed: " followed by the client's text.
std::string send_failure_text(const Error& e);

// Sends the request on `io`. `done` runs once, on one of the io_context's threads; called
// from such a thread, a request that fails at once (an invalid URL, header name or value:
// ErrorKind::Network) may call it before this returns.
void send_outgoing_request(boost::asio::io_context& io, PreparedRequest request, std::function<void(SendResult)> done);

// "https://host:8443/v1/models" for "https://user:pw@host:8443/v1/models?key=...#x".
std::string loggable_url(std::string_view url);

// True for every header whose name says it carries a key, a token, a secret, a password, an
// authorization, a session or a cookie (letter case ignored). Such headers never follow a
// redirect to another origin, and their values are never logged.
bool header_carries_credential(std::string_view name);

}  // namespace corvalendix::net
