/*
 * Downloads a URL's bytes with a browser-like GET and hands them on raw, as a JSON binary value or
 * as a base64 data URL. Two fetchers do the network work: one logs each step in detail, the other
 * adds a Referer and leaves reporting to its caller. The two public commands build on them, the
 * image one trying the Referer fetch first and the plain one second. Results travel through `done`
 * callbacks, and bodies above a size limit are passed on from a blocking worker when the
 * environment supplies one. Error texts are built in layers, each step putting its own prefix
 * before the message below it.
 */
#include "net/downloads.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <span>

#include <boost/asio/post.hpp>

#include "core/media_types.hpp"
#include "net/base64.hpp"
#include "net/charset.hpp"
#include "net/http_status.hpp"
#include "net/outgoing_request.hpp"
#include "shell/logging.hpp"

namespace corvalendix::net {

namespace {

using namespace std::chrono_literals;

// Limits on a whole transfer, connecting included; the fetch with a Referer gets the longer one.
// kDownloadConnect applies to both fetchers, kKeepAlive to fetch_url_bytes alone.
constexpr auto kDownloadTotal = 120s;
constexpr auto kRefererTotal = 180s;
constexpr auto kDownloadConnect = 30s;
constexpr auto kKeepAlive = 60s;

// Changes A-Z only and ignores the locale, so the bytes of UTF-8 sequences pass through untouched.
std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Divides by 1024 twice: 1572864 bytes give "1.50".
std::string mb(std::uint64_t n) { return fmt::format("{:.2f}", static_cast<double>(n) / 1024.0 / 1024.0); }

// The value of a Content-Length header as an unsigned 64-bit number ("+1024" included).
std::optional<std::uint64_t> content_length(const Response& r) {
  // The first header of that name decides: if its value is malformed the answer is nothing, and
  // later ones are not tried.
  for (const auto& [name, value] : r.headers) {
    if (ascii_lower(name) != "content-length") continue;
    std::string_view v = value;
    for (unsigned char c : v)
      if (c < 0x21 || c > 0x7E) return std::nullopt;
    // from_chars takes no plus sign, so one is removed here; with "++5" the second one remains and
    // the parse fails.
    if (v.starts_with("+")) v.remove_prefix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be digits: "12abc" stops early and fails on `end`, and a number above
    // 64 bits fails on `ec`.
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

// An error answer's text stays out of the log: "HTTP error: 403 Forbidden - ..." is logged up
// to its status.
std::string loggable_error(const std::string& message) {
  // The prefix and the " - " separator are those fetch_url_bytes writes; a change of format there
  // must be made here too, or reply bodies would reach the log.
  if (message.starts_with("HTTP error: ")) return message.substr(0, message.find(" - "));
  return message;
}

// The names alone: values such as Set-Cookie carry secrets.
std::string header_names_text(const HeaderList& headers) {
  std::string out = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + ascii_lower(headers[i].first) + "\"";
  }
  return out + "]";
}

// Host (and port) of a URL for the informational line: never the user part.
std::string host_part(std::string_view url) {
  auto rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Searched after the path and query are cut off, so an "@" in them is not taken for the end of
  // the user part.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

enum class SendErrorKind { Timeout, Connect, Request, Redirect, Builder };

// Sorts a failure by the opening words of its message, since the Error carries no finer kind. The
// prefixes must stay in step with the sender's wording: a text that matches none of them counts as
// Request, as does a "connection error" without "connect to".
SendErrorKind kind_of(const std::string& error) {
  if (error.starts_with("timeout")) return SendErrorKind::Timeout;
  // A connection that was made and then failed is the request's failure, not the connect's.
  if (error.starts_with("dns error") || error.starts_with("tls error") ||
      (error.starts_with("connection error") && error.find("connect to") != std::string::npos))
    return SendErrorKind::Connect;
  if (error.starts_with("too many redirects") || error.starts_with("redirect to") ||
      error.starts_with("invalid redirect"))
    return SendErrorKind::Redirect;
  if (error.starts_with("invalid URL")) return SendErrorKind::Builder;
  return SendErrorKind::Request;
}

const char* kind_name(SendErrorKind k) {
  switch (k) {
    case SendErrorKind::Timeout: return "Timeout";
    case SendErrorKind::Connect: return "Connect";
    case SendErrorKind::Request: return "Request";
    case SendErrorKind::Redirect: return "Redirect";
    default: return "Builder";
  }
}

std::string send_message(const std::string& url, const Error& f) {
  return "error sending request for url (" + loggable_url(url) + "): " + f.message;
}

// The send-failure steps: the description, the classification and the TLS hints.
std::string report_send_failure(const std::string& url, const Error& f) {
  auto log = shell::log("app_lib");
  const SendErrorKind kind = kind_of(f.message);
  const std::string message = send_message(url, f);
  // Log-only form of the failure; the caller gets `message` instead. Both take the URL through
  // loggable_url.
  const std::string detail = std::string("Error { kind: ") + kind_name(kind) + ", url: \"" + loggable_url(url) +
                             "\", source: \"" + f.message + "\" }";
  log->error("Request failed: {}", detail);
  log->error("Error details: {}", message);
  switch (kind) {
    case SendErrorKind::Timeout: log->error("Error type: Timeout - The request took too long"); break;
    case SendErrorKind::Connect:
      log->error("Error type: Connection error - Failed to connect to server");
      log->error("This could be due to: network issues, firewall, or DNS problems");
      break;
    case SendErrorKind::Request: log->error("Error type: Request error - Problem with the request itself"); break;
    default: break;
  }
  // One matching word is enough: the break at the end keeps the hints from being logged twice for
  // a text such as "tls error: certificate expired".
  for (std::string_view word : {"tls", "ssl", "certificate", "handshake"}) {
    if (detail.find(word) == std::string::npos) continue;
    log->error("TLS/SSL issue detected!");
    log->error("Possible causes:");
    log->error("1. System TLS configuration issue");
    log->error("2. Firewall or proxy interfering with TLS");
    log->error("3. Certificate validation problem");
    log->error("4. Network middleware (antivirus, corporate proxy) blocking connection");
    break;
  }
  return "Failed to fetch: " + message;
}

// Settings common to both fetchers. The body limit is left for the caller to set, as are
// keep-alive and further headers.
DirectRequestInput browser_get(std::string url, std::chrono::seconds total) {
  DirectRequestInput in;
  in.url = std::move(url);
  in.method = "GET";
  in.headers.emplace_back("User-Agent", std::string(kDownloadUserAgent));
  in.total_timeout = total;
  in.connect_timeout = kDownloadConnect;
  return in;
}

bool ok_status(unsigned s) { return s >= 200 && s <= 299; }

// Runs `fn` on the blocking pool, or where it is when the body is small.
void hand_on(const DownloadEnvironment& env, std::size_t size, std::function<void()> fn) {
  // A body of exactly kLargeBodyBytes still runs in place, as does any body when the environment
  // has no blocking pool; `fn` may therefore run before this returns.
  if (size > kLargeBodyBytes && env.blocking)
    env.blocking(std::move(fn));
  else
    fn();
}

}  // namespace

std::string_view image_mime_for_url(std::string_view url) {
  static constexpr std::string_view kKnown[] = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};
  return core::media_type_by_extension(url.substr(0, url.find('?')), {kKnown, "image/png", true});
}

std::optional<std::string> referer_for_url(std::string_view url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  // The flag admits schemes this libcurl cannot transfer. The std::string supplies the terminating
  // NUL that a string_view lacks.
  if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    // International names in their ASCII form where libcurl can convert them.
    if (curl_url_get(u, CURLUPART_HOST, &host, CURLU_PUNYCODE) != CURLUE_OK) {
      curl_free(host);
      host = nullptr;
      // Second try without conversion: a libcurl built without IDN support fails the first, and
      // the host is then used as written.
      curl_url_get(u, CURLUPART_HOST, &host, 0);
    }
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && host)
      out = ascii_lower(scheme) + "://" + ascii_lower(host) + "/";
    // Strings from curl_url_get belong to the caller; curl_free accepts null, so this also covers
    // a part that was not found.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

// Copies the bytes into a JSON binary value, which, unlike a JSON string, need not be valid UTF-8.
// Empty input gives an empty binary.
nlohmann::json bytes_to_binary(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return nlohmann::json::binary(nlohmann::json::binary_t::container_type(p, p + bytes.size()));
}

void fetch_url_bytes(DownloadEnvironment env, std::string url, std::function<void(BytesResult)> done) {
  auto log = shell::log("app_lib");
  DirectRequestInput in = browser_get(url, kDownloadTotal);
  in.tcp_keepalive = kKeepAlive;
  in.max_body_bytes = env.max_body_bytes;
  auto prepared = prepare_direct_request(std::move(in));
  if (!prepared) {
    const std::string& text = prepared.error().message;
    std::string message = text.substr(text.find(": ") + 2);
    log->error("Failed to build HTTP client: {}", message);
    // Posted, so that `done` does not run before this function returns, just as for a request that
    // was sent.
    boost::asio::post(env.io,
                      [done, message] { done(fail(ErrorKind::Network, "Failed to build client: " + message)); });
    return;
  }
  log->info("HTTP client built successfully (native TLS, accept_invalid_certs: false)");
  log->info("Sending GET request...");
  // Bound before the call because `env` is moved into the callback among the same call's
  // arguments, whose order of evaluation is unspecified.
  auto& io = env.io;
  send_outgoing_request(
      io, std::move(*prepared),
      [env = std::move(env), url = std::move(url), done = std::move(done)](SendResult result) {
        auto log = shell::log("app_lib");
        if (!result) {
          const Error& f = result.error();
          // A Network failure means there is no usable answer. For other kinds the status had
          // arrived before the body failed, and `code` carries it.
          if (f.kind == ErrorKind::Network) return done(fail(ErrorKind::Network, report_send_failure(url, f)));
          const auto status = static_cast<std::uint16_t>(f.code);
          log->info("Response status: {}", status_line_text(status));
          if (!ok_status(status)) {
            // The body of an error answer could not be read: the error goes on without it.
            log->error("HTTP error {}", status_line_text(status));
            return done(fail(ErrorKind::Upstream, "HTTP error: " + status_line_text(status) + " - "));
          }
          // The status was a success but the body could not be read, so this is reported as a
          // Network failure and not as Upstream.
          std::string message = "error decoding response body: " + f.message;
          log->error("Failed to read bytes: {}", message);
          return done(fail(ErrorKind::Network, "Failed to read bytes: " + message));
        }
        auto& r = *result;
        log->info("Response status: {}", status_line_text(r.status));
        log->info("Response headers: {}", header_names_text(r.headers));
        if (!ok_status(r.status)) {
          std::string text = r.text();
          log->error("HTTP error {}", status_line_text(r.status));
          return done(fail(ErrorKind::Upstream, "HTTP error: " + status_line_text(r.status) + " - " + text));
        }
        // Only logged: the header is neither required nor compared with the size received.
        if (auto n = content_length(r)) log->info("Content-Length: {} bytes ({} MB)", *n, mb(*n));
        log->info("Reading response body...");
        // Taken before the body is moved into the closure below, after which r.body no longer
        // holds it.
        const std::size_t n = r.body.size();
        log->info("Downloaded {} bytes ({} MB)", n, mb(n));
        if (n > kLargeBodyBytes) log->info("Large file detected ({} bytes): handing it on from a blocking worker", n);
        // `mutable` lets the body be moved out to `done` instead of copied, so the closure is good
        // for one run.
        hand_on(env, n, [done, body = std::move(r.body)]() mutable {
          auto log = shell::log("app_lib");
          log->info("Result ready: {} bytes", body.size());
          log->info("========== Download Complete ==========");
          done(std::move(body));
        });
      });
}

void download_with_referer(DownloadEnvironment env, std::string url, std::function<void(BytesResult)> done) {
  DirectRequestInput in = browser_get(url, kRefererTotal);
  in.max_body_bytes = env.max_body_bytes;
  // A URL that yields no referer is still fetched, just without the header.
  if (auto referer = referer_for_url(url)) in.headers.emplace_back("Referer", *referer);
  auto prepared = prepare_direct_request(std::move(in));
  if (!prepared) {
    boost::asio::post(env.io, [done, m = prepared.error().message] { done(fail(ErrorKind::Network, "client: " + m)); });
    return;
  }
  auto& io = env.io;
  send_outgoing_request(
      io, std::move(*prepared), [env = std::move(env), url, done = std::move(done)](SendResult result) {
        if (!result) {
          const Error& f = result.error();
          if (f.kind == ErrorKind::Network) return done(fail(ErrorKind::Network, "fetch: " + send_message(url, f)));
          const auto status = static_cast<std::uint16_t>(f.code);
          if (!ok_status(status)) return done(fail(ErrorKind::Upstream, "HTTP " + status_line_text(status) + " - "));
          return done(fail(ErrorKind::Network, "body: " + f.message));
        }
        auto& r = *result;
        if (!ok_status(r.status))
          return done(fail(ErrorKind::Upstream, "HTTP " + status_line_text(r.status) + " - " + r.text()));
        const std::size_t n = r.body.size();
        hand_on(env, n, [done, body = std::move(r.body)]() mutable { done(std::move(body)); });
      });
}

void download_file_bypass_cors(DownloadEnvironment env, std::string url,
                               std::function<void(Result<nlohmann::json>)> done) {
  auto log = shell::log("app_lib");
  log->info("========== Download File Bypass CORS ==========");
  log->info("URL: {}", loggable_url(url));
  // host_part needs the "://", so a URL without one skips this line and is left for the request's
  // preparation to judge.
  if (url.find("://") != std::string::npos) log->info("Attempting to resolve host: {}", host_part(url));
  fetch_url_bytes(std::move(env), std::move(url), [done = std::move(done)](BytesResult result) {
    if (!result) {
      // The log gets the shortened text, while the caller's error is built from the full one.
      shell::log("app_lib")->error("Standard config error: {}", loggable_error(result.error().message));
      return done(fail_around(result.error(), "Download failed. Standard: ",
                              ". Please check your network settings, firewall, or antivirus software."));
    }
    // Copying a large body can throw, for example when memory runs out; the exception becomes an
    // error answer instead of escaping into the thread that runs the callback.
    try {
      done(bytes_to_binary(*result));
    } catch (const std::exception& e) {
      std::string message = std::string("Task join error: ") + e.what();
      shell::log("app_lib")->error("Standard config error: {}", message);
      done(fail(ErrorKind::Internal, "Download failed. Standard: " + message +
                                         ". Please check your network settings, firewall, or antivirus software."));
    }
  });
}

void fetch_remote_image_base64(DownloadEnvironment env, std::string url,
                               std::function<void(Result<std::string>)> done) {
  // Shared by both attempts, hence the copies of `url` and `done`. The media type comes from the
  // URL alone, not from the reply's headers or bytes.
  auto answer = [url, done](std::string bytes) {
    try {
      std::string out = "data:" + std::string(image_mime_for_url(url)) + ";base64,";
      // Reserves room for the prefix and the encoded text together, so appending does not have to
      // regrow a large string.
      out.reserve(out.size() + base64::encoded_size(bytes.size()));
      base64::append(out, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
      done(std::move(out));
    } catch (const std::exception& e) {
      done(fail(ErrorKind::Internal, std::string("下载失败: Task join error: ") + e.what()));
    }
  };
  // Any failure of the first attempt, an HTTP error status included, starts the second, and the
  // first error is dropped: the caller sees only the second one. The limits add up, so an answer
  // can take 180 s plus 120 s.
  download_with_referer(env, url, [env, url, answer, done](BytesResult first) {
    if (first) return answer(std::move(*first));
    fetch_url_bytes(env, url, [answer, done](BytesResult second) {
      if (second) return answer(std::move(*second));
      done(fail_around(second.error(), "下载失败: "));
    });
  });
}

}  // namespace corvalendix::net
