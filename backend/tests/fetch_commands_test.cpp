// Parts 5.105 and 5.201: `proxy_fetch` and `proxy_fetch_raw` through the dispatcher (argument
// reading included), their results and error texts, the start log line, and the Gemini retry
// rule with its waits seen through an injected wait instead of a clock.
#include "net/fetch_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_states.hpp"
#include "core/managed_state.hpp"
#include "lib/dispatcher.hpp"
#include "net_test_support.hpp"
#include "test_app.hpp"

namespace corvalendix {

namespace {

using shell::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Upstream;

using testing::app_states;

class Fetch : public ::testing::Test {
 protected:
  // Sends the call through the dispatcher as the app would and blocks until the command has
  // answered, which turns an asynchronous command into a plain result.
  shell::Outcome call(const std::string& name, json args) {
    testing::Answer answer;
    EXPECT_TRUE(dispatch_command(app, shell::InvokeCall{name, std::move(args), {}}, answer.responder()));
    return answer.wait();
  }
  // Both commands take a single parameter called args, so the fields go one level down: {"args":
  // {"url": ...}}.
  shell::Outcome fetch(json args) { return call("proxy_fetch", json{{"args", std::move(args)}}); }
  shell::Outcome raw(json args) { return call("proxy_fetch_raw", json{{"args", std::move(args)}}); }
  // The smallest argument record that is accepted; tests add to it or erase from it to reach one
  // case.
  json get(const std::string& path, std::string method = "GET") {
    return json{{"url", upstream.url(path)}, {"method", method}, {"headers", json::object()}};
  }

  testing::TestApp app{app_states()};
  Upstream upstream;
};

// --- proxy_fetch ----------------------------------------------------------------------------

struct TextCase {
  const char* name;
  const char* path;
  bool ok;
  // The body for a success, otherwise the complete error text.
  const char* text;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FetchText : public Fetch, public ::testing::WithParamInterface<TextCase> {};

TEST_P(FetchText, TwoXxAnswersTheTextAndOtherStatusesTheHttpError) {
  const auto& c = GetParam();
  auto out = fetch(get(c.path));
  if (c.ok) {
    ASSERT_TRUE(out.is_ok()) << out.error();
    // The answer is a JSON string even when the body is itself JSON: {"id":1} comes back as text
    // and isn't parsed.
    EXPECT_EQ(out.value(), json(c.text));
  } else {
    ASSERT_FALSE(out.is_ok());
    EXPECT_EQ(out.error(), c.text);
  }
}

// The error text is "HTTP", the status, its standard phrase and the body, and the ": " stays when
// the body is empty. A status without a phrase gets a fixed placeholder.
INSTANTIATE_TEST_SUITE_P(
    Table, FetchText,
    ::testing::Values(
        TextCase{"Created", "/status/201?body=%7B%22id%22%3A1%7D&type=application/json", true, "{\"id\":1}"},
        TextCase{"NoContent", "/status/204", true, ""},
        TextCase{"NotFound", "/status/404?body=no%20such%20task", false, "HTTP 404 Not Found: no such task"},
        TextCase{"UnknownPhrase", "/status/599?body=odd", false, "HTTP 599 <unknown status code>: odd"},
        TextCase{"EmptyServerError", "/status/500?body=", false, "HTTP 500 Internal Server Error: "},
        TextCase{"BadGateway", "/status/502?body=up", false, "HTTP 502 Bad Gateway: up"},
        TextCase{"GbkDecoded", "/charset/gbk", true, "中文测试：你好，世界"},
        TextCase{"RedirectFollowed", "/chain/3", true, "chain end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fetch, MethodsAndTheirErrors) {
  auto out = fetch(get("/echo", "post"));
  ASSERT_TRUE(out.is_ok()) << out.error();
  EXPECT_EQ(upstream.received().at(0).method, "POST");
  out = fetch(get("/echo", "options"));
  // The refusal quotes the method as it was given, and the count below stays at one because
  // nothing was sent for it.
  EXPECT_EQ(out.error(), "Unsupported method: options");
  EXPECT_EQ(upstream.received_count(), 1u);
}

TEST_F(Fetch, FailuresCarryTheirPrefixes) {
  auto args = get("/echo", "POST");
  // "QQ" lacks its "==" padding, so decoding fails, and it does so before anything reaches the
  // upstream.
  args["formData"] = json::array({{{"name", "f"}, {"blob_base64", "QQ"}}});
  EXPECT_THAT(fetch(args).error(), StartsWith("Base64 decode failed: "));
  EXPECT_EQ(upstream.received_count(), 0u);

  // Both stalls last 3 seconds against a limit of 1. The prefix tells the phase: before the head
  // it is "Request failed", after it "Read body failed". The two calls also show that either
  // spelling of the timeout is accepted.
  auto slow = get("/slow-head?ms=3000");
  slow["timeoutSecs"] = 1;
  EXPECT_THAT(fetch(slow).error(), StartsWith("Request failed: timeout: "));
  auto stall = get("/stall-body?ms=3000");
  stall["timeout_secs"] = 1;
  EXPECT_THAT(fetch(stall).error(), StartsWith("Read body failed: timeout: "));
}

TEST_F(Fetch, ArgumentsAreReadAsTheRecordSays) {
  auto missing = get("/echo");
  missing.erase("headers");
  auto out = fetch(missing);
  EXPECT_EQ(out.error(), "invalid args `args` for command `proxy_fetch`: missing field `headers`");
  auto both = get("/echo");
  // Both spellings name one field, so giving both is a duplicate even with equal values.
  both["timeoutSecs"] = 5;
  both["timeout_secs"] = 5;
  EXPECT_EQ(fetch(both).error(), "invalid args `args` for command `proxy_fetch`: duplicate field `timeout_secs`");
  auto numeric = get("/echo");
  // A number isn't turned into text; a header value has to be a string already.
  numeric["headers"] = {{"X-N", 5}};
  EXPECT_THAT(fetch(numeric).error(), HasSubstr("invalid type: integer `5`, expected a string"));
  EXPECT_EQ(upstream.received_count(), 0u);
  // By position, in the declared order.
  out = fetch(json::array({upstream.url("/status/200?body=pos"), "get", json::object()}));
  EXPECT_EQ(out.value(), json("pos"));
}

TEST_F(Fetch, TheStartLineShowsTheMethodAsSentAndNoQueryOrHeaderValue) {
  testing::LogCapture log("fetch-start-line");
  // The same marker sits in the query and in a header value, so one search of the log covers both.
  // The method is given in lower case because the line shows it that way, although the upstream
  // receives "POST".
  auto args = get("/status/200?key=SECRET-KEY", "post");
  args["headers"] = {{"Authorization", "Bearer SECRET-TOKEN"}};
  ASSERT_TRUE(fetch(args).is_ok());
  auto raw_args = get("/status/200?key=SECRET-KEY");
  raw_args["timeoutSecs"] = 180;
  ASSERT_TRUE(raw(raw_args).is_ok());
  auto text = log.text();
  // With no timeout given the line shows the default, 60 seconds; the raw call below shows its own
  // 180.
  EXPECT_THAT(text, HasSubstr("[app_lib][INFO] [proxy_fetch] post " + upstream.url("/status/200") + " (timeout: 60s)"));
  EXPECT_THAT(text,
              HasSubstr("[app_lib][INFO] [proxy_fetch_raw] GET " + upstream.url("/status/200") + " (timeout: 180s)"));
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  // One line for each call and no more, so no other message could carry the query or a header.
  EXPECT_EQ(log.lines().size(), 2u);
}

// The line is written before the method is checked, so a refused call still leaves a trace.
TEST_F(Fetch, TheStartLineIsWrittenEvenWhenTheMethodIsRefused) {
  testing::LogCapture log("fetch-refused");
  EXPECT_EQ(fetch(get("/", "options")).error(), "Unsupported method: options");
  EXPECT_THAT(log.text(), HasSubstr("[proxy_fetch] options "));
}

// --- proxy_fetch_raw ------------------------------------------------------------------------

TEST_F(Fetch, RawAnswersEveryStatusWithLowerCaseHeaders) {
  // Unlike proxy_fetch, the raw command treats an error status as an answer and leaves judging it
  // to the caller.
  for (int status : {200, 201, 301, 404, 500, 599}) {
    auto out = raw(get("/status/" + std::to_string(status) + "?body=b" + std::to_string(status)));
    ASSERT_TRUE(out.is_ok()) << out.error();
    const auto& v = out.value();
    EXPECT_EQ(v["status"], status);
    EXPECT_EQ(v["body"], "b" + std::to_string(status));
    EXPECT_EQ(v["headers"]["content-type"], "text/plain; charset=utf-8");
    // The body is "b" and the status, so "b404" has the three digits plus one, 4 bytes.
    EXPECT_EQ(v["headers"]["content-length"], std::to_string(std::to_string(status).size() + 1));
    for (auto it = v["headers"].begin(); it != v["headers"].end(); ++it) {
      std::string lower = it.key();
      // tolower is undefined for negative values, which a plain char may hold, hence the cast.
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(it.key(), lower);
    }
  }
}

// The map has one value per name, so the second of two cookies replaces the first. A value with a
// byte outside visible ASCII is left out together with its name, while a tab is allowed.
TEST_F(Fetch, RawHeaderMapKeepsTheLastValueAndOnlyVisibleAscii) {
  auto out = raw(get("/headers/set-cookie-twice"));
  EXPECT_EQ(out.value()["headers"]["set-cookie"], "b=2");
  out = raw(get("/headers/high-byte"));
  EXPECT_FALSE(out.value()["headers"].contains("x-high"));
  EXPECT_EQ(out.value()["headers"]["x-plain"], "visible\ttab");
}

// A byte order mark wins over the declared charset and isn't part of the text. Invalid UTF-8
// doesn't fail the call; it turns into U+FFFD, here twice.
TEST_F(Fetch, RawDecodesByCharsetAndByteOrderMark) {
  EXPECT_EQ(raw(get("/charset/gbk")).value()["body"], "中文测试：你好，世界");
  EXPECT_EQ(raw(get("/charset/utf16le-bom-declared-gbk")).value()["body"], "中文测试：你好，世界");
  EXPECT_EQ(raw(get("/charset/utf8-bom")).value()["body"], "中文测试：你好，世界");
  EXPECT_EQ(raw(get("/charset/invalid-utf8")).value()["body"], "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(Fetch, RawRefusesHeadBeforeSending) {
  EXPECT_EQ(raw(get("/echo", "HEAD")).error(), "Unsupported method: HEAD");
  // Not even a connection was opened, which says more than an empty request list.
  EXPECT_EQ(upstream.connections(), 0u);
}

// --- the retry rule, with the waits recorded instead of slept ---------------------------------

class Retry : public ::testing::Test {
 protected:
  // Filled on the runtime's threads and read by the test, hence the mutex.
  struct Recorder {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
  };

  Result<net::ProxyFetchRawResponse> run(const std::string& url, std::uint64_t timeout = 30) {
    ProxyFetchArgs args{url, "GET", {}, {}, {}, timeout};
    auto rec = recorder;
    // Stands in for the timer: it notes the delay and goes on at once. The lock is released before
    // then() runs, because the next attempt may fail and ask for another wait on the same thread.
    // The recorder is captured by shared pointer so that it lives as long as the callback does.
    net::RetryWait wait = [rec](std::chrono::milliseconds d, std::function<void()> then) {
      {
        std::lock_guard lock(rec->mutex);
        rec->waits.push_back(d);
      }
      then();  // no clock: the next attempt starts at once
    };
    testing::Waiter<Result<net::ProxyFetchRawResponse>> w;
    net::proxy_fetch_raw({runtime.io(), wait}, std::move(args), w.callback());
    return w.get();
  }
  // Delays add up over all run() calls of one test, as nothing clears them.
  std::vector<long> waits() {
    std::lock_guard lock(recorder->mutex);
    std::vector<long> out;
    for (auto d : recorder->waits) out.push_back(static_cast<long>(d.count()));
    return out;
  }
  // A URL of the local upstream that holds the Gemini API host name (in its query).
  std::string gemini(const std::string& path) {
    // Joins with "&" if the path already has a query: "/flaky/a?fail=2" gets "&host=...", while
    // "/status/500" gets "?host=...".
    return upstream.url(path + (path.find('?') == std::string::npos ? "?" : "&") +
                        "host=" + std::string(net::kGeminiApiHost));
  }

  shell::Runtime runtime{4, 2};
  Upstream upstream;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Three attempts have two waits between them, the second twice as long as the first.
TEST_F(Retry, TwoResetsThenTheThirdAnswerAfter250And500Ms) {
  auto r = run(gemini("/flaky/a?fail=2&mode=reset"));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r.value().body, "recovered");
  EXPECT_EQ(waits(), (std::vector<long>{250, 500}));
  EXPECT_EQ(upstream.received_count(), 3u);
}

// Three is the limit: no wait follows the third failure, and its error is what the caller gets.
TEST_F(Retry, ThreeResetsEndWithTheThirdFailure) {
  auto r = run(gemini("/flaky/b?fail=3&mode=reset"));
  ASSERT_TRUE(!r.has_value());
  EXPECT_THAT(r.error().message, StartsWith("Request failed: "));
  EXPECT_THAT(r.error().message, HasSubstr("Connection reset"));
  EXPECT_EQ(waits(), (std::vector<long>{250, 500}));
  EXPECT_EQ(upstream.received_count(), 3u);
}

TEST_F(Retry, ClosedBeforeAnAnswerAndBodyFailuresAreRetried) {
  auto r = run(gemini("/flaky/c?fail=1&mode=close"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(waits(), (std::vector<long>{250}));
  r = run(gemini("/flaky/d?fail=2&mode=body"));
  ASSERT_TRUE(r.has_value());
  // The first 250 is left from the run above; this run added 250 and 500.
  EXPECT_EQ(waits(), (std::vector<long>{250, 250, 500}));
}

TEST_F(Retry, ATimeOutBeforeTheHeadIsNotRetriedButOneInTheBodyIs) {
  auto r = run(gemini("/slow-head?ms=3000"), 1);
  ASSERT_TRUE(!r.has_value());
  EXPECT_THAT(r.error().message, StartsWith("Request failed: timeout"));
  EXPECT_TRUE(waits().empty());
  EXPECT_EQ(upstream.received_count(), 1u);

  upstream.clear_received();
  // The first run recorded no waits and the request list was cleared, so both numbers below belong
  // to this run alone. The head arrived here, so the time-out counts as a body failure and is
  // tried again.
  r = run(gemini("/stall-body?ms=3000"), 1);
  ASSERT_TRUE(!r.has_value());
  EXPECT_THAT(r.error().message, StartsWith("Read body failed: timeout"));
  EXPECT_EQ(waits(), (std::vector<long>{250, 500}));
  EXPECT_EQ(upstream.received_count(), 3u);
}

TEST_F(Retry, StatusesAndOtherHostsAreNeverRetried) {
  // A 500 is an answer and not a failure, so it goes back after one request. The second URL fails
  // with a reset but lacks the Gemini host name, so it too is sent once, which makes two in all.
  auto r = run(gemini("/status/500"));
  EXPECT_EQ(r.value().status, 500);
  r = run(upstream.url("/flaky/e?fail=1&mode=reset&via=zhonglian"));
  EXPECT_TRUE(!r.has_value());
  EXPECT_TRUE(waits().empty());
  EXPECT_EQ(upstream.received_count(), 2u);
}

// The text after the prefix decides, not the kind of error: a "tls error" is retried for an
// unexpected end of file but not for a certificate. Time-outs are left out, which is why a slow
// head gets a single attempt.
TEST(RetryRule, SendFailureFragments) {
  for (const char* t : {"Request failed: connection closed before message completed: Empty reply from server",
                        "Request failed: connection error: Recv failure: Connection reset by peer",
                        "Request failed: connection error: Send failure: Broken pipe",
                        "Request failed: tls error: OpenSSL SSL_read: unexpected eof while reading",
                        "Request failed: http2 error: Error in the HTTP2 framing layer"})
    EXPECT_TRUE(net::is_retryable_send_error(t)) << t;
  for (const char* t :
       {"Request failed: timeout: Operation timed out after 1000 milliseconds",
        "Request failed: dns error: Could not resolve host: x", "Request failed: tls error: certificate"})
    EXPECT_FALSE(net::is_retryable_send_error(t)) << t;
}

TEST_F(Retry, TheDefaultWaitIsARealTimer) {
  ProxyFetchArgs args{gemini("/flaky/t?fail=1&mode=reset"), "GET", {}, {}, {}, 30};
  testing::Waiter<Result<net::ProxyFetchRawResponse>> w;
  auto started = std::chrono::steady_clock::now();
  // An empty wait function selects the built-in timer. Only a lower bound is checked, so a slow
  // machine can't make this fail.
  net::proxy_fetch_raw({runtime.io(), {}}, std::move(args), w.callback());
  auto r = w.get();
  EXPECT_TRUE(r.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
}

}  // namespace

}  // namespace corvalendix

namespace corvalendix {

// Task commands started together answer in the order in which they finish, not in the order
// in which they were started.
TEST(TaskCommands, AnswerInTheOrderTheyFinish) {
  testing::TestApp app{app_states()};
  Upstream upstream;

  std::mutex mutex;
  std::vector<std::string> order;
  // Wraps an answer's responder so that the name is noted before the answer is passed on. In the
  // other order, wait() could return before the name was in the list. The name and the inner
  // responder are copied, as the wrapper outlives this call; the mutex and the list are held by
  // reference and stay alive because the test waits for both answers.
  auto recorder = [&](std::string name, testing::Answer& answer) {
    return shell::Responder([&, name, sink = answer.responder()](shell::Outcome o) {
      {
        std::lock_guard lock(mutex);
        order.push_back(name);
      }
      sink.answer(std::move(o));
    });
  };
  testing::Answer slow, fast;
  json slow_args = {
      {"args", {{"url", upstream.url("/slow-head?ms=400")}, {"method", "GET"}, {"headers", json::object()}}}};
  // The slow fetch is started first and held up for 400 ms by the upstream. dispatch_command has
  // to return without waiting for it, or "proxy_fetch" would come first in the list.
  ASSERT_TRUE(dispatch_command(app, {"proxy_fetch", slow_args, {}}, recorder("proxy_fetch", slow)));
  ASSERT_TRUE(dispatch_command(app, {"get_proxy_server_status", json::object(), {}}, recorder("status", fast)));
  auto slow_out = slow.wait();
  ASSERT_TRUE(slow_out.is_ok()) << slow_out.error();
  EXPECT_EQ(slow_out.value(), "slow");
  ASSERT_TRUE(fast.wait().is_ok());
  // Read without the lock, because both answers have arrived and nothing adds to the list any
  // more.
  EXPECT_EQ(order, (std::vector<std::string>{"status", "proxy_fetch"}));
}

}  // namespace corvalendix
