/*
 * Turns a fetch record into an outgoing request and the outcome into what each command answers.
 * Both commands log first and build their input with input_of. proxy_fetch sends once and judges
 * the status itself; proxy_fetch_raw puts its state in a shared RawCall, whose attempt sends and
 * then converts the response with raw_of, reports the error, or waits and calls itself with the
 * next number. The retry test reads the texts that the sender builds for its failures, so the two
 * must change together.
 */
#include "net/fetch_commands.hpp"

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/http_status.hpp"
#include "net/outgoing_request.hpp"
#include "shell/logging.hpp"
#include "net/ascii_text.hpp"

namespace corvalendix::net {

namespace {

std::uint64_t effective_timeout(const ProxyFetchArgs& a) { return a.timeout_secs.value_or(kDefaultFetchTimeoutSecs); }

void log_start(std::string_view command, const ProxyFetchArgs& a) {
  shell::log("app_lib")->info("[{}] {} {} (timeout: {}s)", command, printable(a.method), loggable_url(a.url),
                              effective_timeout(a));
}

OutgoingRequestInput input_of(const ProxyFetchArgs& a) {
  OutgoingRequestInput in;
  in.url = a.url;
  in.method = a.method;
  in.headers = a.headers;
  in.body = a.body;
  in.form_data = a.form_data;
  in.total_timeout_secs = effective_timeout(a);
  in.use_http1_rule = true;
  return in;
}

// Takes each byte as unsigned, so bytes from 0x80 up count as not visible; raw_of leaves a header
// with such a value out of the map instead of altering it.
bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

ProxyFetchRawResponse raw_of(const Response& r) {
  ProxyFetchRawResponse out;
  out.status = r.status;
  for (const auto& [name, value] : r.headers)
    if (visible_ascii(value)) out.headers[lowered(name)] = value;
  out.body = r.text();
  return out;
}

// One call of proxy_fetch_raw, attempt by attempt.
struct RawCall : std::enable_shared_from_this<RawCall> {
  RawCall(FetchEnvironment e, ProxyFetchArgs a, std::function<void(Result<ProxyFetchRawResponse>)> d)
      : io(e.io), wait(std::move(e.wait)), args(std::move(a)), done(std::move(d)) {
    // Reads args and not a, which has been moved from by now.
    gemini = args.url.find(kGeminiApiHost) != std::string::npos;
  }

  // n counts from 0. With three attempts, a failure of attempt 0 waits 250 ms, one of attempt 1
  // waits 500 ms, and attempt 2 reports its error. A request that cannot be prepared is not
  // retried.
  void attempt(int n) {
    // Every attempt starts from scratch: a new client and fresh copies of the record.
    auto prepared = prepare_outgoing_request(input_of(args));
    if (!prepared) return done(fail(ErrorKind::Network, prepared.error().message));
    send_outgoing_request(io, std::move(*prepared), [self = shared_from_this(), n](SendResult result) {
      if (result) return self->done(raw_of(*result));
      const std::string text = send_failure_text(result.error());
      // An Upstream failure came after the complete head, while the body was read, and is retried
      // whatever its text says; other kinds need a matching phrase.
      const bool retry = self->gemini && n < kRawFetchAttempts - 1 &&
                         (result.error().kind == ErrorKind::Upstream || is_retryable_send_error(text));
      if (!retry) return self->done(fail(ErrorKind::Network, text));
      self->wait(std::chrono::milliseconds(250 * (n + 1)), [self, n] { self->attempt(n + 1); });
    });
  }

  boost::asio::io_context& io;
  RetryWait wait;
  ProxyFetchArgs args;
  std::function<void(Result<ProxyFetchRawResponse>)> done;
  bool gemini = false;
};

RetryWait timer_wait(boost::asio::io_context& io) {
  return [&io](std::chrono::milliseconds delay, std::function<void()> then) {
    // The handler holds the timer, which would otherwise be destroyed, and its wait cancelled,
    // when this function returns. The error code is ignored, so then runs even when the wait is
    // cut short.
    auto timer = std::make_shared<boost::asio::steady_timer>(io, delay);
    timer->async_wait([timer, then = std::move(then)](boost::system::error_code) { then(); });
  };
}

}  // namespace

nlohmann::json to_json(const ProxyFetchRawResponse& r) {
  return nlohmann::json{{"status", r.status}, {"headers", r.headers}, {"body", r.body}};
}

bool is_retryable_send_error(std::string_view text) {
  const auto t = lowered(text);
  for (std::string_view f :
       {"connection closed before message completed", "unexpected eof", "connection reset", "broken pipe", "http2"})
    if (t.find(f) != std::string::npos) return true;
  return false;
}

void proxy_fetch(FetchEnvironment env, ProxyFetchArgs args, std::function<void(Result<std::string>)> done) {
  log_start("proxy_fetch", args);
  auto prepared = prepare_outgoing_request(input_of(args));
  if (!prepared) {
    // Posted, so that done does not run inside the call of proxy_fetch.
    boost::asio::post(env.io, [done = std::move(done), m = std::move(prepared.error().message)] {
      done(fail(ErrorKind::Network, m));
    });
    return;
  }
  send_outgoing_request(env.io, std::move(*prepared), [done = std::move(done)](SendResult result) {
    if (!result) return done(fail(ErrorKind::Network, send_failure_text(result.error())));
    const auto& r = *result;
    std::string text = r.text();
    if (r.status >= 200 && r.status <= 299) return done(std::move(text));
    done(fail(ErrorKind::Upstream, "HTTP " + status_line_text(r.status) + ": " + text));
  });
}

void proxy_fetch_raw(FetchEnvironment env, ProxyFetchArgs args,
                     std::function<void(Result<ProxyFetchRawResponse>)> done) {
  log_start("proxy_fetch_raw", args);
  if (!env.wait) env.wait = timer_wait(env.io);
  auto call = std::make_shared<RawCall>(std::move(env), std::move(args), std::move(done));
  auto& io = call->io;
  // The first attempt runs as a task of its own, like every later one.
  boost::asio::post(io, [call] { call->attempt(0); });
}

}  // namespace corvalendix::net
