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




std::string json_quoted(std::string_view s) {
  return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void fail(const std::function<void(FetchTextResult)>& done, boost::asio::io_context& io, std::string text) {
  shell::log("app_lib")->error("{}", text);
  boost::asio::post(io, [done, text = std::move(text)] { done(FetchError{text}); });
}

}  // namespace

std::string dashscope_base_url() {
  const char* value = std::getenv(kDashScopeBaseUrlVariable);
  std::string url = (value && *value) ? value : std::string(kDefaultDashScopeBaseUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool header_carries_credential(std::string_view name) {
  const std::string n = lowered(name);
  for (std::string_view word : {"auth", "key", "token", "secret", "password", "passwd", "session", "cookie",
                                "credential", "signature"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

std::string headers_for_log(const std::map<std::string, std::string>& headers) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first) out += ", ";
    first = false;
    out += json_quoted(name) + ": " + json_quoted(header_carries_credential(name) ? kMaskedValue : std::string_view(value));
  }
  return out + "}";
}

std::string_view utf8_preview(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  // Back up over continuation bytes to the start of the character that straddles the cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void proxy_dashscope_request(boost::asio::io_context& io, std::string base_url, DashScopeRequest request,
                             std::function<void(FetchTextResult)> done) {
  auto log = shell::log("app_lib");
  log->info("========== DashScope Proxy Request ==========");
  log->info("Method: {}", printable(request.method));
  log->info("Path: {}", printable(request.path));
  log->info("Headers: {}", headers_for_log(request.headers));
  if (request.body) {
    log->info("Body length: {} bytes", request.body->size());
    log->info("Body preview: {}", printable(utf8_preview(*request.body)));
  }
  // Joined text, so a path that did not begin with "/" could name another host
  // ("@elsewhere/...") and carry the caller's Authorization there.
  if (!request.path.starts_with("/"))
    return fail(done, io, "Invalid path: the path must begin with \"/\": " + printable(request.path));
  std::string url = base_url + request.path;
  log->info("Full URL: {}", printable(url));

  const std::string method = uppered(request.method);
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "PATCH")
    return fail(done, io, "Unsupported HTTP method: " + request.method);

  DirectRequestInput in;
  in.url = std::move(url);
  in.method = method;
  in.headers.assign(request.headers.begin(), request.headers.end());
  in.body = std::move(request.body);
  auto prepared = prepare_direct_request(std::move(in));
  if (auto* f = std::get_if<PrepareFailure>(&prepared)) return fail(done, io, "Request failed: " + f->message);

  log->info("Sending request to DashScope...");
  send_outgoing_request(io, std::move(std::get<PreparedRequest>(prepared)), [done = std::move(done)](SendResult result) {
    auto log = shell::log("app_lib");
    if (auto* f = std::get_if<SendFailure>(&result)) {
      std::string text =
          (f->stage == SendFailure::Stage::Request ? "Request failed: " : "Failed to read response: ") + f->error;
      log->error("{}", text);
      return done(FetchError{std::move(text)});
    }
    const auto& r = std::get<Response>(result);
    const std::string status = status_line_text(r.status);
    log->info("Response status: {}", status);
    std::string text = r.text();
    if (r.status >= 200 && r.status <= 299) {
      log->info("DashScope request successful: {} bytes", text.size());
      log->info("Response preview: {}", printable(utf8_preview(text)));
      log->info("========== End DashScope Proxy Request ==========");
      return done(std::move(text));
    }
    log->error("DashScope API error: {} - {}", status, printable(text));
    done(FetchError{"API error " + status + ": " + text});
  });
}

}  // namespace corvalendix::net
