/*
 * Checks and assembles HTTP requests, then runs each as a libcurl transfer driven by Asio. The
 * prepare functions cause no network traffic: they return a PreparedRequest with a fresh client,
 * which send_outgoing_request hands to an Exchange. There drive feeds time-outs and socket
 * readiness to libcurl, whose callbacks fill the current Hop or a BodyStream; a finished hop
 * either leads to the next one after a redirect or ends in finish, which runs the callback. A
 * running transfer stays on one strand, while BodyStream and the registry of live exchanges use
 * mutexes because other threads reach them.
 */
#include "net/outgoing_request.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <unordered_map>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/result.hpp"
#include "net/base64.hpp"
#include "net/charset.hpp"
#include "net/test_trust.hpp"
#include "net/ascii_text.hpp"

namespace corvalendix::net {

// Hands over everything buffered at once. When there is nothing and the stream has not ended, wake
// is stored instead and called once when something arrives; the reader then has to call take
// again, since wake carries no data.
BodyStream::Piece BodyStream::take(std::function<void()> wake) {
  std::function<void()> resume;
  Piece piece;
  {
    std::lock_guard lock(mutex_);
    if (head_ || !data_.empty() || ended_) {
      piece.head = std::move(head_);
      head_.reset();
      piece.data.swap(data_);
      piece.ended = ended_;
      // A writer that met a full buffer is restarted once the buffer has been emptied. resume is
      // copied under the lock but called after it, because it is outside code that may come back
      // into this object.
      if (paused_) {
        paused_ = false;
        resume = resume_;
      }
    } else {
      wake_ = std::move(wake);
    }
  }
  if (resume) resume();
  return piece;
}

void BodyStream::cancel() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || ended_) return;
    cancelled_ = true;
    cancel = cancel_;
  }
  if (cancel) cancel();
}

void BodyStream::attach(std::function<void()> resume, std::function<void()> cancel) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(resume);
  cancel_ = std::move(cancel);
}

// Takes the caller's lock and returns with it released: wake may call take at once, which locks
// the same non-recursive mutex. wake_ is cleared first, so one stored wake gives one call.
void BodyStream::notify(std::unique_lock<std::mutex>& lock) {
  auto wake = std::move(wake_);
  wake_ = nullptr;
  lock.unlock();
  if (wake) wake();
}

void BodyStream::put_head(std::uint16_t status, HeaderList headers) {
  std::unique_lock lock(mutex_);
  head_.emplace(status, std::move(headers));
  notify(lock);
}

// False means that nothing of the piece was taken and the caller has to offer it again later. The
// size is tested before the append, so the buffer may pass high_water_ by up to one piece: with a
// mark of 100 and 99 bytes held, a piece of 50 is accepted and makes 149.
bool BodyStream::put_data(std::string_view data) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return true;  // nobody reads: let it drain until the cancel lands
  if (data_.size() >= high_water_) {
    paused_ = true;
    return false;
  }
  data_.append(data);
  notify(lock);
  return true;
}

void BodyStream::finish() {
  std::unique_lock lock(mutex_);
  ended_ = true;
  notify(lock);
}

namespace asio = boost::asio;

namespace {

// curl_global_init has to come before other libcurl use; call_once makes concurrent first callers
// wait until it is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Full Unicode upper-casing as far as it can matter here: only a text that upper-cases to one
// of the five ASCII methods is accepted, and besides ASCII letters just two characters
// upper-case to ASCII: U+0131 (dotless i) to "I" and U+017F (long s) to "S".
std::string upper_method(std::string_view m) {
  // Works on UTF-8 bytes: C4 B1 is U+0131 and C5 BF is U+017F. So "po", C5 BF, "t" becomes "POST",
  // while other non-ASCII bytes pass unchanged and fail the method test later.
  std::string out;
  out.reserve(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (static_cast<unsigned char>(c) == 0xC4 && i + 1 < m.size() &&
               static_cast<unsigned char>(m[i + 1]) == 0xB1) {
      out.push_back('I');
      ++i;
    } else if (static_cast<unsigned char>(c) == 0xC5 && i + 1 < m.size() &&
               static_cast<unsigned char>(m[i + 1]) == 0xBF) {
      out.push_back('S');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Visible ASCII, blanks, tabs and obs-text; no other control characters (CR and LF above all).
bool valid_header_value(std::string_view value) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the
  // comparison with 0x20. An empty value passes.
  return std::all_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

// Four 64-bit numbers as 16 hex digits each and three hyphens make 67 characters, within the 70
// that MIME allows for a boundary. The generator is per thread, so no lock is needed.
std::string random_boundary() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[80];
  std::snprintf(buf, sizeof buf, "%016llx-%016llx-%016llx-%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()), static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

// A quoted parameter of Content-Disposition, escaped as browsers do.
std::string disposition_quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out.push_back(c);
  }
  out.push_back('"');
  return out;
}

struct ExtraTrust {
  std::mutex mutex;
  std::vector<std::string> files;
};

ExtraTrust& extra_trust() {
  static ExtraTrust t;
  return t;
}

std::vector<std::string> extra_trusted_files() {
  auto& t = extra_trust();
  std::lock_guard lock(t.mutex);
  return t.files;
}

// curl_url helpers -----------------------------------------------------------------------

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  // Copies libcurl's string and frees the original, which belongs to the caller. A part the URL
  // lacks gives nothing: an https URL without a port has none, unless CURLU_DEFAULT_PORT is
  // passed, which gives "443".
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

std::string lower(std::string s) {
  for (auto& c : s) c = ascii_lower(c);
  return s;
}

}  // namespace

namespace detail {

// A fresh client: its own multi handle (connection cache, DNS cache) and easy handle.
class Client {
 public:
  static Result<std::shared_ptr<Client>> create() {
    global_init();
    auto c = std::shared_ptr<Client>(new Client);
    c->multi = curl_multi_init();
    c->easy = curl_easy_init();
    if (!c->multi || !c->easy) return fail(ErrorKind::Internal, "libcurl could not create a transfer handle");
    return c;
  }
  ~Client() { release(); }
  // Can be called again without effect, because both pointers are cleared: end_transfer releases
  // early, while the Exchange that the socket callbacks point to still exists, and the destructor
  // then finds nothing left. An easy handle in use must have been removed from the multi handle
  // before.
  void release() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
    multi = nullptr;
    easy = nullptr;
  }

  CURLM* multi = nullptr;
  CURL* easy = nullptr;

 private:
  Client() = default;
};

}  // namespace detail

bool has_http1_only_fragment(std::string_view url) {
  return std::any_of(kHttp1OnlyHostFragments.begin(), kHttp1OnlyHostFragments.end(),
                     [&](std::string_view f) { return url.find(f) != std::string_view::npos; });
}

std::optional<std::pair<std::string, std::string>> remove_content_type(HeaderMap& headers) {
  auto it = headers.find("content-type");
  if (it == headers.end()) return std::nullopt;
  std::pair<std::string, std::string> removed{it->first, it->second};
  headers.erase(it);
  return removed;
}

// The order of the steps matters: the caller's content type goes before the headers are copied to
// out, and the multipart one with its boundary is added after the body is built. A failure is
// returned before any network traffic, and the client is freed with it.
Result<PreparedRequest> prepare_outgoing_request(OutgoingRequestInput in) {
  // 1-3: a fresh client for this request.
  auto created = detail::Client::create();
  if (!created) return fail(ErrorKind::Internal, "Failed to build client: " + created.error().message);
  auto client = std::move(*created);
  const bool http1_only = in.use_http1_rule && has_http1_only_fragment(in.url);

  // 4: the method.
  std::string method = upper_method(in.method);
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "PATCH")
    return fail(ErrorKind::InvalidInput, "Unsupported method: " + in.method);

  // 5: a multipart body replaces the caller's lower-case content-type.
  const bool multipart = in.form_data && !in.form_data->empty();
  if (multipart) remove_content_type(in.headers);

  // 6: https only: no Origin or Referer, and a browser User-Agent unless the caller has one.
  if (in.url.starts_with("https://")) {
    for (auto it = in.headers.begin(); it != in.headers.end();) {
      if (iequals(it->first, "origin") || iequals(it->first, "referer"))
        it = in.headers.erase(it);
      else
        ++it;
    }
    bool has_agent = std::any_of(in.headers.begin(), in.headers.end(),
                                 [](const auto& h) { return iequals(h.first, "user-agent"); });
    if (!has_agent) in.headers.emplace("User-Agent", std::string(kBrowserUserAgent));
  }

  // 7: every remaining header; names and values are checked when the request is sent.
  PreparedRequest out;
  out.headers.assign(in.headers.begin(), in.headers.end());

  // 8: the body.
  if (multipart) {
    const std::string boundary = random_boundary();
    std::string body;
    // Each part is a delimiter line, its own headers, a blank line, the content and a line break.
    // A field "a" with value "1" and boundary B becomes the lines --B, Content-Disposition:
    // form-data; name="a", an empty one, and 1. value wins over blob_base64 when both are set, and
    // a part with neither is skipped.
    for (const auto& part : *in.form_data) {
      if (part.value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + disposition_quote(part.name) +
                "\r\n\r\n";
        body += *part.value;
        body += "\r\n";
      } else if (part.blob_base64) {
        std::vector<unsigned char> bytes;
        if (auto decoded = base64::decode(*part.blob_base64, bytes); !decoded)
          return fail(ErrorKind::InvalidInput, "Base64 decode failed: " + decoded.error().message);
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + disposition_quote(part.name);
        if (part.filename) body += "; filename=" + disposition_quote(*part.filename);
        body += "\r\nContent-Type: application/octet-stream\r\n\r\n";
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        body += "\r\n";
      }
    }
    body += "--" + boundary + "--\r\n";
    out.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    out.body = std::move(body);
  } else if (in.body) {
    // A form_data that is present but empty counts as no form, so the plain body is used; with a
    // real form the plain body is left out.
    out.body = std::move(in.body);
  }

  constexpr std::uint64_t kMaxSecs = 1'000'000'000;  // about 31 years: "no limit" in practice
  out.url = std::move(in.url);
  out.method = std::move(method);
  out.http1_only = http1_only;
  // Capped before the multiplication, which could overflow otherwise. The largest result, 10^12
  // ms, is 10^18 ns and still fits a 64-bit nanosecond clock when start adds it to the current
  // time.
  out.total_timeout = std::chrono::milliseconds(std::min(in.total_timeout_secs, kMaxSecs) * 1000);
  out.client = std::move(client);
  return out;
}

// Takes the request as given: no header is added or removed, the method must already be upper
// case, and the HTTP/1.1 rule is not applied. A missing total_timeout switches the limit off
// through no_total_timeout, so the zero stored beside it is not read.
Result<PreparedRequest> prepare_direct_request(DirectRequestInput in) {
  auto created = detail::Client::create();
  if (!created) return fail(ErrorKind::Internal, "Failed to build client: " + created.error().message);
  auto client = std::move(*created);
  const auto& m = in.method;
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE" && m != "PATCH")
    return fail(ErrorKind::InvalidInput, "Unsupported method: " + m);
  PreparedRequest out;
  out.url = std::move(in.url);
  out.method = std::move(in.method);
  out.headers = std::move(in.headers);
  out.body = std::move(in.body);
  out.no_total_timeout = !in.total_timeout;
  out.total_timeout = in.total_timeout.value_or(std::chrono::milliseconds{0});
  out.connect_timeout = in.connect_timeout;
  out.tcp_keepalive = in.tcp_keepalive;
  out.decode_content = in.decode_content;
  out.max_body_bytes = in.max_body_bytes;
  out.client = std::move(client);
  return out;
}

// The first match counts. The view points into headers and is valid only while they are unchanged.
std::optional<std::string_view> Response::content_type() const {
  for (const auto& [name, value] : headers)
    if (iequals(name, "content-type")) return std::string_view(value);
  return std::nullopt;
}

std::string Response::text() const { return decode_body_text(body, content_type()); }

// Rests on how Exchange picks its kinds: Network for a failure before the final head is complete,
// Upstream for one after it.
std::string send_failure_text(const Error& e) {
  return (e.kind == ErrorKind::Network ? "Request failed: " : "Read body failed: ") + e.message;
}

std::string loggable_url(std::string_view url) {
  global_init();
  UrlHandle u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return "<unparsable URL>";
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  auto port = u.get(CURLUPART_PORT);
  auto path = u.get(CURLUPART_PATH);
  // For host h, port 8443, path /a and query k=1 the text ends in h:8443/a. The port shows up just
  // when the URL names one, since no default is asked for.
  std::string out = scheme.value_or("") + "://" + host.value_or("");
  if (port) out += ":" + *port;
  out += path.value_or("/");
  return out;
}

// The transfer ---------------------------------------------------------------------------

namespace {

// Prefers the transfer's own error buffer and falls back to libcurl's general text. The prefixes
// matter to callers: is_retryable_send_error searches for "connection closed before message
// completed" and "http2", so CURLE_GOT_NOTHING and the two HTTP/2 codes are recognised by the
// wording chosen here.
std::string curl_error_text(CURLcode rc, const char* errbuf) {
  std::string detail = (errbuf && *errbuf) ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  const char* kind = nullptr;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: kind = "timeout"; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: kind = "dns error"; break;
    case CURLE_COULDNT_CONNECT: kind = "connection error"; break;
    case CURLE_GOT_NOTHING: kind = "connection closed before message completed"; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: kind = "connection error"; break;
    case CURLE_PARTIAL_FILE: kind = "connection closed before the body was complete"; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: kind = "tls error"; break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: kind = "http2 error"; break;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: kind = "invalid URL"; break;
    case CURLE_WEIRD_SERVER_REPLY: kind = "invalid response"; break;
    default: break;
  }
  return kind ? std::string(kind) + ": " + detail : detail;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs while libcurl sets up TLS and adds the files to the certificates already in its store. One
// file that does not load fails the connection, which curl_error_text reports as "tls error".
CURLcode add_extra_trust(CURL*, void* ssl_ctx, void* userp) {
  auto* files = static_cast<const std::vector<std::string>*>(userp);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& f : *files)
    if (!X509_STORE_load_file(store, f.c_str())) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

class Exchange;

// The exchanges still in flight on one io_context. An exchange keeps itself alive until it
// finishes, so when the run time shuts down its services (before its handlers are destroyed
// for good) the ones left are abandoned here: curl handles and buffers freed, callbacks
// dropped without being called.
class InFlight final : public asio::execution_context::service {
 public:
  using key_type = InFlight;
  static inline asio::execution_context::id id;

  explicit InFlight(asio::execution_context& owner) : asio::execution_context::service(owner) {}

  void add(const std::shared_ptr<Exchange>& x) {
    std::lock_guard lock(mutex_);
    live_.emplace(x.get(), x);
  }
  void remove(const Exchange* x) {
    std::lock_guard lock(mutex_);
    live_.erase(x);
  }

 private:
  void shutdown() override;

  std::mutex mutex_;
  std::unordered_map<const Exchange*, std::weak_ptr<Exchange>> live_;
};

// One request with all its redirect hops, from start to a single finish or abandon. The object
// holds itself through self_ until then, so the raw this given to libcurl stays valid for its
// callbacks. finished_ is a one-way switch: once end_transfer has set it, late timers, waits,
// resumes and cancels find nothing to do. Members that libcurl reads by pointer, such as the body,
// errbuf_ and extra_trust_, must not change or move while a hop is running.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(asio::io_context& io, PreparedRequest request, std::function<void(SendResult)> done)
      : in_flight_(asio::use_service<InFlight>(static_cast<asio::execution_context&>(io))),
        strand_(asio::make_strand(io)),
        timer_(strand_),
        req_(std::move(request)),
        done_(std::move(done)),
        client_(req_.client),
        stream_(req_.body_stream) {
    // client_ is now the one holder within the exchange. The initialisers above read strand_ and
    // req_, so those members have to stay declared before timer_, client_ and stream_.
    req_.client.reset();
  }

  void start() {
    self_ = shared_from_this();
    in_flight_.add(self_);
    deadline_ = req_.no_total_timeout ? std::chrono::steady_clock::time_point::max()
                                      : std::chrono::steady_clock::now() + req_.total_timeout;
    if (stream_) {
      // BodyStream keeps these callbacks while the exchange holds the stream; strong references
      // here would keep both alive after the end. The callbacks post to the strand, since the
      // reader may call them from another thread.
      std::weak_ptr<Exchange> weak = self_;
      stream_->attach(
          [weak] {
            if (auto self = weak.lock()) asio::post(self->strand_, [self] { self->unpause(); });
          },
          [weak] {
            if (auto self = weak.lock())
              asio::post(self->strand_, [self] { self->fail(ErrorKind::Upstream, "the reader went away"); });
          });
    }
    // Runs at once when called from a thread of the run time (the strand is new and idle).
    asio::dispatch(strand_, [self = shared_from_this()] { self->first_hop(); });
  }

  // The run time is shutting down and no thread runs it: free everything and let go of the
  // callback unanswered (whatever it holds sees it dropped, as with any handler left then).
  void abandon() {
    if (!end_transfer()) return;
    auto keep = std::move(self_);
    auto done = std::move(done_);
  }

 private:
  // Asio's side of one socket that libcurl owns. It is shared with the queued waits, whose
  // handlers may still run after the socket has left socks_.
  struct Sock {
    Sock(const asio::strand<asio::io_context::executor_type>& ex, int fd) : d(ex, fd) {}
    asio::posix::stream_descriptor d;
    int want = 0;
    int fired = 0;                          // readiness a completed wait reported, not yet acted on
    bool reading = false, writing = false;  // a wait is queued
    bool gone = false;
  };

  struct Hop {
    long status = 0;
    bool head_done = false;  // the final (non-1xx) head is complete
    bool redirect = false;   // that head is a redirect to follow
    std::optional<std::string> location;
    HeaderList headers;
    std::string body;
  };

  void unpause() {
    if (finished_ || !added_) return;
    curl_easy_pause(client_->easy, CURLPAUSE_CONT);
    timeout_now_ = true;
    drive();
  }

  // Rejects what can be judged without a connection. When start runs it at once, a failure here
  // calls done before send_outgoing_request has returned.
  void first_hop() {
    UrlHandle u;
    CURLUcode uc = curl_url_set(u.h, CURLUPART_URL, req_.url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (uc != CURLUE_OK) return fail(ErrorKind::Network, std::string("invalid URL: ") + curl_url_strerror(uc));
    auto scheme = lower(u.get(CURLUPART_SCHEME).value_or(""));
    if (scheme != "http" && scheme != "https")
      return fail(ErrorKind::Network, "invalid URL: the scheme \"" + scheme + "\" is not http or https");
    for (const auto& [name, value] : req_.headers) {
      if (!valid_header_name(name)) return fail(ErrorKind::Network, "invalid HTTP header name \"" + name + "\"");
      if (!valid_header_value(value)) return fail(ErrorKind::Network, "invalid HTTP header value for \"" + name + "\"");
    }
    extra_trust_ = extra_trusted_files();
    // If begin_hop fails, finished_ is set and drive returns at once. Otherwise adding the handle
    // has made libcurl ask for a time-out through on_timer, which gets the transfer going.
    begin_hop();
    drive();
  }

  // Sets the easy handle up from nothing for req_.url, for the first request and for each
  // redirect. It does not run the transfer: it ends with the handle added to the multi handle, and
  // drive does the rest.
  void begin_hop() {
    hop_ = Hop{};
    errbuf_[0] = '\0';
    // libcurl reads 0 as "no total limit" but as its own 300 s default for connecting, so an
    // unlimited connect gets a limit no connection outlives instead.
    constexpr std::int64_t kUnlimitedMs = std::int64_t{100} * 365 * 24 * 3600 * 1000;
    std::chrono::milliseconds left{kUnlimitedMs};
    if (!req_.no_total_timeout) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      // The conversion cuts off fractions, so 0.4 ms left would become 0, which means no limit to
      // libcurl; with 1 ms the transfer times out instead.
      if (left.count() < 1) left = std::chrono::milliseconds(1);
    }
    // The connect limit cannot outlast the total: with 5000 ms in all and 3000 ms to connect, a
    // redirect after 2500 ms leaves 2500 ms for both.
    const std::int64_t connect_ms = req_.connect_timeout
                                        ? std::min<std::int64_t>(left.count(), req_.connect_timeout->count())
                                        : left.count();
    CURL* e = client_->easy;
    // Clears the options of the previous hop. The old header list is freed after that, when the
    // handle no longer points to it.
    curl_easy_reset(e);
    if (header_list_) curl_slist_free_all(header_list_);
    header_list_ = nullptr;

    curl_easy_setopt(e, CURLOPT_URL, req_.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are left to follow_redirect, which rewrites the method and drops headers between
    // hops.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, req_.no_total_timeout ? 0L : static_cast<long>(left.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(connect_ms, 1)));
    if (req_.tcp_keepalive) {
      const long secs = static_cast<long>(req_.tcp_keepalive->count());
      curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, secs);
      curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, secs);
    }
    // An empty list asks for every coding libcurl can decode, and decodes it.
    if (req_.decode_content) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, req_.http1_only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
    // Each hop opens its own connection and closes it afterwards, and with the session cache off
    // it does a full TLS handshake.
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Exchange::on_close_socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    if (!extra_trust_.empty()) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_trust);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extra_trust_);
    }

    bool caller_content_type = false, caller_expect = false, caller_connection = false;
    for (const auto& [name, value] : req_.headers) {
      if (iequals(name, "content-type")) caller_content_type = true;
      if (iequals(name, "expect")) caller_expect = true;
      if (iequals(name, "connection")) caller_connection = true;
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      header_list_ = curl_slist_append(header_list_, line.c_str());
    }
    // libcurl would add "Expect: 100-continue" to larger bodies and a form content type to
    // every body; the caller's headers decide instead.
    if (!caller_expect) header_list_ = curl_slist_append(header_list_, "Expect:");
    // libcurl leaves it out of HTTP/2 requests, where it has no place.
    if (req_.announce_close && !caller_connection) header_list_ = curl_slist_append(header_list_, "Connection: close");
    // A POST without a body still goes the body way, so that it announces a length of 0; another
    // method without a body takes the GET way below with its name swapped in.
    const bool has_body = req_.body.has_value() || req_.method == "POST";
    if (has_body && !caller_content_type) header_list_ = curl_slist_append(header_list_, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_);

    if (has_body) {
      const std::string& body = req_.body ? *req_.body : empty_;
      // CURLOPT_POSTFIELDS stores the pointer, not a copy: req_.body and empty_ have to keep their
      // bytes until the hop ends. The explicit size allows zero bytes in the body.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
      if (req_.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      if (req_.method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
    }

    CURLM* m = client_->multi;
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Exchange::on_socket);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Exchange::on_timer);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);
    CURLMcode mc = curl_multi_add_handle(m, e);
    if (mc != CURLM_OK) return fail(ErrorKind::Network, curl_multi_strerror(mc));
    added_ = true;
  }

  // curl callbacks (all run inside curl calls made on the strand) ---------------------------

  static size_t on_header(char* data, size_t size, size_t count, void* userp) {
    auto* x = static_cast<Exchange*>(userp);
    const size_t len = size * count;
    std::string_view line(data, len);
    Hop& hop = x->hop_;
    if (line.starts_with("HTTP/")) {
      // A new head (after an interim 1xx one).
      hop.headers.clear();
      hop.location.reset();
      hop.head_done = false;
      hop.status = 0;
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        long code = 0;
        for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
          code = code * 10 + (line[i] - '0');
        hop.status = code;
      }
      return len;
    }
    if (line == "\r\n" || line == "\n") {
      // The blank line after a 1xx head does not complete the hop: with a 103 followed by a 200,
      // this branch is entered for the 200 alone. A status that could not be read, 0, counts as
      // final.
      if (hop.status >= 200 || hop.status < 100) {
        hop.head_done = true;
        if (is_followed_redirect(hop.status) && hop.location) {
          // The redirect's body is of no use: stop here and follow (see on_hop_done).
          hop.redirect = true;
          // Makes libcurl report a write error; hop.redirect tells on_hop_done that this is no
          // failure.
          return 0;
        }
        if (x->stream_) {
          x->stream_->put_head(static_cast<std::uint16_t>(hop.status), hop.headers);
          return len;
        }
        for (const auto& [name, value] : hop.headers) {
          if (!iequals(name, "content-length")) continue;
          try {
            // Just a hint that saves regrowing, capped at 256 MiB so that an announced 10 GiB does
            // not claim that much. stoull throws on a text that is no number; the exception is
            // swallowed because it must not pass through libcurl's C code, and the body then grows
            // as it comes.
            auto n = std::stoull(value);
            hop.body.reserve(static_cast<std::size_t>(std::min<unsigned long long>(n, 256ull << 20)));
          } catch (...) {
          }
        }
      }
      return len;
    }
    if (hop.head_done) return len;                      // trailers
    if (line[0] == ' ' || line[0] == '\t') return len;  // obsolete line folding
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    if (iequals(name, "location")) hop.location = std::string(value);
    hop.headers.emplace_back(std::string(name), std::string(value));
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* userp) {
    auto* x = static_cast<Exchange*>(userp);
    if (x->stream_) {
      // libcurl keeps the refused piece and delivers it again after unpause, which works because
      // put_data took none of it.
      if (!x->stream_->put_data(std::string_view(data, size * count))) return CURL_WRITEFUNC_PAUSE;
      return size * count;
    }
    // Tested before the append, so the body does not grow past the limit: with 90 of 100 bytes
    // held, 10 more pass and 11 fail. The bytes counted are decoded ones. A streamed body has
    // returned above and is not measured here.
    if (x->req_.max_body_bytes && x->hop_.body.size() + size * count > *x->req_.max_body_bytes) {
      x->body_over_limit_ = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    x->hop_.body.append(data, size * count);
    return size * count;
  }

  static int on_socket(CURL*, curl_socket_t s, int what, void* userp, void*) {
    auto* x = static_cast<Exchange*>(userp);
    if (what == CURL_POLL_REMOVE) {
      x->forget_socket(s);
      return 0;
    }
    if (auto it = x->socks_.find(s); it != x->socks_.end()) {
      it->second->want = what;
      return 0;
    }
    try {
      // Registering the descriptor can throw; -1 reports that to libcurl, as an exception must not
      // cross its C code.
      auto sock = std::make_shared<Sock>(x->strand_, s);
      sock->want = what;
      x->socks_.emplace(s, std::move(sock));
    } catch (const std::exception&) {
      return -1;
    }
    return 0;  // the wait is queued by drive() once curl has returned
  }

  static int on_close_socket(void* userp, curl_socket_t s) {
    // Leave the reactor before the descriptor can be reused by anyone else.
    static_cast<Exchange*>(userp)->forget_socket(s);
    return ::close(s);
  }

  // libcurl has one timer, and each call replaces it: a negative ms just cancels, 0 sets the flag,
  // and a positive one starts a wait.
  static int on_timer(CURLM*, long ms, void* userp) {
    auto* x = static_cast<Exchange*>(userp);
    x->timer_.cancel();
    x->timeout_now_ = ms == 0;  // "now": drive() calls curl again before it returns
    if (ms > 0) {
      x->timer_.expires_after(std::chrono::milliseconds(ms));
      x->timer_.async_wait(
          asio::bind_executor(x->strand_, [self = x->shared_from_this()](boost::system::error_code ec) {
            if (ec) return;
            self->timeout_now_ = true;
            self->drive();
          }));
    }
    return 0;
  }

  // driving curl ------------------------------------------------------------------------------

  // Calls curl for as long as it has something to do now: an expired time-out, or a socket
  // that is ready for what curl waits for (libcurl wants level-triggered readiness, so a poll
  // without waiting asks the socket itself). Then queues a wait on each socket curl watches;
  // their completions come back here. Runs on the strand only.
  void drive() {
    // A nested call can return, since the running loop reads timeout_now_ and socks_ afresh in
    // each round.
    if (driving_ || finished_) return;
    driving_ = true;
    for (int round = 0; !finished_; ++round) {
      if (round == 512) {
        // A long body: let other work of the run time in, then go on.
        asio::post(strand_, [self = shared_from_this()] { self->drive(); });
        break;
      }
      if (timeout_now_) {
        timeout_now_ = false;
        action(CURL_SOCKET_TIMEOUT, 0);
        continue;
      }
      bool acted = false;
      for (const auto& [fd, sock] : socks_) {
        // A wait that just completed has said what is ready: no need to ask the socket again.
        const int fired = std::exchange(sock->fired, 0) & sock->want;
        // fired was masked with want, which may have changed since the wait was queued: a read
        // event that is no longer wanted gives 0, and the socket is polled for what is wanted now.
        const int select = fired ? (fired & CURL_POLL_IN ? CURL_CSELECT_IN : 0) |
                                       (fired & CURL_POLL_OUT ? CURL_CSELECT_OUT : 0)
                                 : ready_for(fd, sock->want);
        if (!select) continue;
        // fd goes by value, as the call may erase the map entry it refers to; breaking right after
        // keeps the loop from using a dead iterator.
        action(fd, select);  // may change socks_: look again from the start
        acted = true;
        break;
      }
      if (!acted) break;
    }
    driving_ = false;
    if (finished_) return;
    for (const auto& [fd, sock] : socks_) arm(sock);
  }

  // A hang-up or error counts as ready in each wanted direction, so that libcurl reads or writes
  // and finds the cause itself. A failed poll gives 0, and the queued wait takes over.
  static int ready_for(curl_socket_t fd, int want) {
    const short events = static_cast<short>(((want & CURL_POLL_IN) ? POLLIN : 0) |
                                            ((want & CURL_POLL_OUT) ? POLLOUT : 0));
    if (!events) return 0;
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    int select = 0;
    if ((want & CURL_POLL_IN) && (p.revents & (POLLIN | POLLHUP | POLLERR))) select |= CURL_CSELECT_IN;
    if ((want & CURL_POLL_OUT) && (p.revents & (POLLOUT | POLLHUP | POLLERR))) select |= CURL_CSELECT_OUT;
    if (p.revents & POLLERR) select |= CURL_CSELECT_ERR;
    return select;
  }

  void action(curl_socket_t fd, int select) {
    int running = 0;
    curl_multi_socket_action(client_->multi, fd, select, &running);
    check_done();
  }

  // A wait for each readiness curl waits for; its completion drives curl again.
  void arm(const std::shared_ptr<Sock>& sock) {
    // The handler holds the exchange and the socket. It clears its flag first, even on an error,
    // or no further wait could be queued for that direction.
    auto wake = [this, sock](bool Sock::*flag, int poll) {
      return asio::bind_executor(strand_, [self = shared_from_this(), sock, flag, poll](boost::system::error_code ec) {
        (*sock).*flag = false;
        // release cancels a wait with an error; gone catches one that had already completed and
        // was still queued.
        if (ec || sock->gone) return;
        sock->fired |= poll;
        self->drive();
      });
    };
    if ((sock->want & CURL_POLL_IN) && !sock->reading) {
      sock->reading = true;
      sock->d.async_wait(asio::posix::descriptor_base::wait_read, wake(&Sock::reading, CURL_POLL_IN));
    }
    if ((sock->want & CURL_POLL_OUT) && !sock->writing) {
      sock->writing = true;
      sock->d.async_wait(asio::posix::descriptor_base::wait_write, wake(&Sock::writing, CURL_POLL_OUT));
    }
  }

  void forget_socket(curl_socket_t s) {
    auto it = socks_.find(s);
    if (it == socks_.end()) return;
    it->second->gone = true;
    it->second->d.release();  // cancels the queued waits and leaves the reactor; curl closes it
    socks_.erase(it);
  }

  void check_done() {
    if (finished_ || !added_) return;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(client_->multi, &left)) {
      if (m->msg == CURLMSG_DONE) {
        // The loop is left at once: on_hop_done removes the handle, which invalidates m, and may
        // free the multi handle.
        on_hop_done(m->data.result);
        return;
      }
    }
  }

  // a hop ended ------------------------------------------------------------------------------

  void on_hop_done(CURLcode rc) {
    // The handle has to leave the multi handle before begin_hop can set it up and add it again.
    curl_multi_remove_handle(client_->multi, client_->easy);
    added_ = false;
    // Comes before rc is looked at, because the deliberate stop in on_header shows up there as an
    // error.
    if (hop_.redirect) return follow_redirect();
    if (rc != CURLE_OK) {
      // This decides the kind that callers act on: no complete head means Network, a break after
      // it means Upstream with the status as the error's code.
      if (!hop_.head_done) return fail(ErrorKind::Network, curl_error_text(rc, errbuf_));
      if (body_over_limit_) {
        hop_.body = {};
        return fail(ErrorKind::Upstream, "the body is larger than " + std::to_string(*req_.max_body_bytes) + " bytes",
                    hop_.status);
      }
      return fail(ErrorKind::Upstream, curl_error_text(rc, errbuf_), hop_.status);
    }
    Response r;
    r.status = static_cast<std::uint16_t>(hop_.status);
    r.headers = std::move(hop_.headers);
    r.body = std::move(hop_.body);
    finish(std::move(r));
  }

  // Rewrites req_ in place for the next hop, then calls begin_hop. The old host, port and scheme
  // have to be read first, as setting the Location on the same handle resolves it against the old
  // URL and overwrites that: from /x/y, "../z" gives /z.
  void follow_redirect() {
    if (redirects_ >= kMaxRedirects)
      return fail(ErrorKind::Network, "too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
    UrlHandle u;
    if (curl_url_set(u.h, CURLUPART_URL, req_.url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return fail(ErrorKind::Network, "invalid redirect base");
    const auto old_host = lower(u.get(CURLUPART_HOST).value_or(""));
    // With the default filled in, an https URL without a port equals one with port 443.
    const auto old_port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    const auto old_scheme = lower(u.get(CURLUPART_SCHEME).value_or(""));
    CURLUcode uc = curl_url_set(u.h, CURLUPART_URL, hop_.location->c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (uc != CURLUE_OK)
      return fail(ErrorKind::Network, std::string("invalid redirect location: ") + curl_url_strerror(uc));
    auto scheme = lower(u.get(CURLUPART_SCHEME).value_or(""));
    if (scheme != "http" && scheme != "https")
      return fail(ErrorKind::Network, "redirect to a URL whose scheme \"" + scheme + "\" is not http or https");
    auto next = u.get(CURLUPART_URL);
    if (!next) return fail(ErrorKind::Network, "invalid redirect location");
    ++redirects_;
    const auto new_host = lower(u.get(CURLUPART_HOST).value_or(""));
    const auto new_port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");

    auto drop = [this](std::initializer_list<std::string_view> names) {
      std::erase_if(req_.headers, [&](const auto& h) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(h.first, n); });
      });
    };
    const long status = hop_.status;
    // A POST answered with 303 goes on as a GET without body or body headers; with 307 or 308 it
    // is repeated with both.
    if ((status == 301 || status == 302 || status == 303) && req_.method != "GET") {
      req_.method = "GET";
      req_.body.reset();
      drop({"content-type", "content-length", "transfer-encoding", "content-encoding"});
    }
    // Any change of scheme, host or port drops headers that may carry credentials, so even a step
    // from http to https on one host does. They stay off for later hops, since req_ itself is
    // changed.
    if (new_host != old_host || new_port != old_port || scheme != old_scheme)
      std::erase_if(req_.headers, [](const auto& h) { return header_carries_credential(h.first); });
    req_.url = std::move(*next);
    // All hops share one deadline; without a total limit it is the clock's maximum and is not
    // reached.
    if (std::chrono::steady_clock::now() >= deadline_)
      return fail(ErrorKind::Network, "timeout: the total time-out ended while following redirects");
    // The drive loop that led here is still running and carries the new hop on.
    begin_hop();
  }

  void fail(ErrorKind kind, std::string text, long status = 0) {
    finish(std::unexpected(Error{kind, std::move(text), static_cast<int>(status)}));
  }

  void finish(SendResult result) {
    if (!end_transfer()) return;
    // The exchange is over and nothing else runs on its strand: the callback runs here, on a
    // thread of the run time. Every caller up the stack holds its own reference.
    auto keep = std::move(self_);
    auto done = std::move(done_);
    done(std::move(result));
    // Signalled after done, so the result is out before the reader sees the end.
    if (stream_) stream_->finish();
  }

  // Frees the transfer once; false when it had already ended.
  bool end_transfer() {
    if (finished_) return false;
    finished_ = true;
    in_flight_.remove(this);
    if (added_) curl_multi_remove_handle(client_->multi, client_->easy);
    added_ = false;
    client_->release();  // may close sockets through on_close_socket
    for (auto& [fd, sock] : socks_) {
      sock->gone = true;
      sock->d.release();
    }
    socks_.clear();
    // Freed after the client, whose easy handle still pointed to the list.
    if (header_list_) curl_slist_free_all(header_list_);
    header_list_ = nullptr;
    timer_.cancel();
    return true;
  }

  InFlight& in_flight_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  PreparedRequest req_;
  std::function<void(SendResult)> done_;
  std::shared_ptr<detail::Client> client_;
  std::shared_ptr<BodyStream> stream_;
  std::shared_ptr<Exchange> self_;
  std::vector<std::string> extra_trust_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Sock>> socks_;
  curl_slist* header_list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};
  bool body_over_limit_ = false;
  const std::string empty_;
  Hop hop_;
  int redirects_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  bool added_ = false;
  bool finished_ = false;
  bool driving_ = false;
  bool timeout_now_ = false;
};

void InFlight::shutdown() {
  // Strong references, taken under the lock and used after it: abandon leads to remove, which
  // locks the same mutex.
  std::vector<std::shared_ptr<Exchange>> left;
  {
    std::lock_guard lock(mutex_);
    for (auto& [key, weak] : live_)
      if (auto x = weak.lock()) left.push_back(std::move(x));
    live_.clear();
  }
  // Outside the lock: dropping a callback may run code that starts another request.
  for (auto& x : left) x->abandon();
}

}  // namespace

void send_outgoing_request(asio::io_context& io, PreparedRequest request, std::function<void(SendResult)> done) {
  // A PreparedRequest works once, as its client moves with it. The error is posted, so done does
  // not run inside this call.
  if (!request.client) {
    asio::post(io, [done = std::move(done)] { done(fail(ErrorKind::Network, "the request was already sent")); });
    return;
  }
  std::make_shared<Exchange>(io, std::move(request), std::move(done))->start();
}

bool header_carries_credential(std::string_view name) {
  // Matches parts of names in any letter case, so the test is broad: "X-Api-Key" counts through
  // "key", and even "Author" does through "auth".
  const std::string n = lower(std::string(name));
  for (std::string_view word :
       {"auth", "key", "token", "secret", "password", "passwd", "session", "cookie", "credential", "signature"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

namespace testing {

void set_extra_trusted_ca_files(std::vector<std::string> pem_files) {
  // Replaces the list for later requests; an exchange that has passed first_hop keeps the copy it
  // took.
  auto& t = extra_trust();
  std::lock_guard lock(t.mutex);
  t.files = std::move(pem_files);
}

}  // namespace testing

}  // namespace corvalendix::net
