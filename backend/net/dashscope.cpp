/*
 * Relays one HTTP request to the configured base URL and reports the outcome through a callback.
 * The request passes its path and method checks first, is then prepared, and is finally sent
 * asynchronously; a failure at any stage before sending goes through one refusal helper. Caller
 * and log get different texts: reply bodies go to the caller alone, while the log gets the status,
 * sizes and header names.
 */
#include "net/dashscope.hpp"

#include <cstdlib>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include "net/http_status.hpp"
#include "net/outgoing_request.hpp"
#include "shell/logging.hpp"
#include "net/ascii_text.hpp"

namespace corvalendix::net {

namespace {

// The replace handler turns invalid UTF-8 into U+FFFD; with the default handler dump() would throw
// on such a header name and a log line would end the request.
std::string json_quoted(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Posts the failure instead of calling `done` directly, so the callback never runs inside
// proxy_dashscope_request itself. `logged` replaces `text` in the log when the caller's message
// holds something the log must not show, such as a query.
void refuse(const std::function<void(Result<std::string>)>& done, boost::asio::io_context& io, ErrorKind kind,
            std::string text, std::optional<std::string> logged = std::nullopt) {
  shell::log("app_lib")->error("{}", logged ? *logged : text);
  boost::asio::post(io, [done, kind, text = std::move(text)] { done(fail(kind, text)); });
}

}  // namespace

std::string dashscope_base_url() {
  const char* value = std::getenv(kDashScopeBaseUrlVariable);
  std::string url = (value && *value) ? value : std::string(kDefaultDashScopeBaseUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string headers_for_log(const std::map<std::string, std::string>& headers) {
  std::string out = "[";
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first) out += ", ";
    first = false;
    out += json_quoted(name);
  }
  return out + "]";
}

void proxy_dashscope_request(boost::asio::io_context& io, std::string base_url, DashScopeRequest request,
                             std::function<void(Result<std::string>)> done) {
  auto log = shell::log("app_lib");
  log->info("========== DashScope Proxy Request ==========");
  log->info("Method: {}", printable(request.method));
  // A query may carry a key: the path is logged up to it.
  const std::string shown_path = printable(std::string_view(request.path).substr(0, request.path.find_first_of("?#")));
  log->info("Path: {}", shown_path);
  log->info("Headers: {}", headers_for_log(request.headers));
  if (request.body) log->info("Body length: {} bytes", request.body->size());
  // Joined text, so a path that did not begin with "/" could name another host
  // ("@elsewhere/...") and carry the caller's Authorization there.
  if (!request.path.starts_with("/"))
    return refuse(done, io, ErrorKind::InvalidInput,
                  "Invalid path: the path must begin with \"/\": " + printable(request.path),
                  "Invalid path: the path must begin with \"/\": " + shown_path);
  std::string url = base_url + request.path;
  log->info("Full URL: {}", printable(loggable_url(url)));

  // Upper-cased before the comparison, so "post" is accepted and sent as "POST"; the refusal below
  // quotes the method as the caller wrote it.
  const std::string method = uppered(request.method);
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "PATCH")
    return refuse(done, io, ErrorKind::InvalidInput, "Unsupported HTTP method: " + request.method);

  DirectRequestInput in;
  in.url = std::move(url);
  in.method = method;
  in.headers.assign(request.headers.begin(), request.headers.end());
  in.body = std::move(request.body);
  auto prepared = prepare_direct_request(std::move(in));
  if (!prepared) return refuse(done, io, ErrorKind::Network, "Request failed: " + prepared.error().message);

  log->info("Sending request to DashScope...");
  send_outgoing_request(io, std::move(*prepared), [done = std::move(done)](SendResult result) {
    auto log = shell::log("app_lib");
    if (!result) {
      const Error& f = result.error();
      // The kind only picks the wording here: both cases reach the caller as ErrorKind::Network,
      // leaving Upstream to mean that a complete reply with a status outside 200-299 arrived.
      std::string text = (f.kind == ErrorKind::Network ? "Request failed: " : "Failed to read response: ") + f.message;
      log->error("{}", text);
      return done(fail(ErrorKind::Network, std::move(text)));
    }
    const auto& r = *result;
    const std::string status = status_line_text(r.status);
    log->info("Response status: {}", status);
    std::string text = r.text();
    if (r.status >= 200 && r.status <= 299) {
      log->info("DashScope request successful: {} bytes", text.size());
      log->info("========== End DashScope Proxy Request ==========");
      return done(std::move(text));
    }
    // Only the status is logged; the reply's text goes into the caller's error alone.
    log->error("DashScope API error: {}", status);
    done(fail(ErrorKind::Upstream, "API error " + status + ": " + text));
  });
}

}  // namespace corvalendix::net
