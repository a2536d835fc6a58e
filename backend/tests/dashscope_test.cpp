// `proxy_dashscope_request` against the local upstream: the request as sent, the framed log
// without queries, header values or body texts, the error texts; and,
// through the dispatcher, that stalled upstream requests hold no worker from other commands.
#include "net/dashscope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app_states.hpp"
#include "core/managed_state.hpp"
#include "lib/dispatcher.hpp"
#include "net_test_support.hpp"
#include "test_app.hpp"

namespace corvalendix {

namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::Upstream;
using testing::Waiter;

// Runs one request to its end on a run time of its own: the callback fills the waiter, and get()
// blocks the test until it has. An empty base means the local upstream's address, so a test passes
// one when the request is to go to another host.
Result<std::string> call(Upstream& upstream, net::DashScopeRequest request, std::string base = "") {
  shell::Runtime runtime{2, 1};
  Waiter<Result<std::string>> w;
  net::proxy_dashscope_request(runtime.io(), base.empty() ? upstream.base_url() : base, std::move(request),
                               w.callback());
  return w.get();
}

// Gives a text for either outcome, so an unexpected success fails a prefix match as "(resolved)"
// instead of reading an error that the result does not hold.
std::string error_of(const Result<std::string>& r) { return r ? std::string("(resolved)") : r.error().message; }

// Looks at one call from both ends: the upstream must get the caller's values unchanged, while the
// log may show names and sizes. The capture is created before the call so that the first framing
// line is in it.
TEST(DashScope, SendsTheCallersRequestAndLogsItFramedWithCredentialsMasked) {
  Upstream upstream;
  testing::LogCapture log("dashscope-framing");
  std::string body;
  // The log must say 300 bytes; a count of characters would give 100.
  for (int i = 0; i < 100; ++i) body += "猫";  // 300 bytes of three-byte characters
  // The method is given in lower case: it must be sent as POST, while the log shows it as the
  // caller wrote it.
  auto r = call(upstream, {"/echo?x=1",
                           "post",
                           {{"Authorization", "Bearer sk-secret-1"},
                            {"X-Api-Key", "secret-2"},
                            {"Cookie", "sid=secret-3"},
                            {"Content-Type", "application/json"},
                            {"X-DashScope-Async", "enable"}},
                           body});
  ASSERT_TRUE(r.has_value()) << error_of(r);
  auto echo = json::parse(r.value());
  EXPECT_EQ(echo["method"], "POST");
  // The query has to arrive here although the logged path and URL leave it out.
  EXPECT_EQ(echo["target"], "/echo?x=1");
  EXPECT_EQ(echo["body"], body);
  const auto got = upstream.received()[0];
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-secret-1");
  EXPECT_EQ(got.header("X-Api-Key"), "secret-2");
  // The caller named no Origin, and none may be added on the way.
  EXPECT_FALSE(got.header("Origin"));

  const std::string text = log.text();
  // The header names are expected in alphabetical order, not in the order passed above. The line
  // break after /echo makes the match fail if the query were still attached to the path.
  for (const char* line : {"========== DashScope Proxy Request ==========", "Method: post", "Path: /echo\n",
                           R"(Headers: ["Authorization", "Content-Type", "Cookie", "X-Api-Key", "X-DashScope-Async"])",
                           "Body length: 300 bytes", "Sending request to DashScope...", "Response status: 200 OK",
                           "========== End DashScope Proxy Request =========="})
    EXPECT_THAT(text, HasSubstr(line));
  EXPECT_THAT(text, HasSubstr("Full URL: " + upstream.base_url() + "/echo\n"));
  // No query, no header value, no body text of either side.
  for (const char* hidden : {"x=1", "application/json", "enable", "猫", "Body preview", "Response preview"})
    EXPECT_THAT(text, Not(HasSubstr(hidden)));
  EXPECT_THAT(text, HasSubstr("DashScope request successful: " + std::to_string(r.value().size()) + " bytes"));
  // The three credential values share this word, so one search covers them.
  EXPECT_THAT(text, Not(HasSubstr("secret")));
}

// One request that must fail, with the start of its error text.
struct ErrorCase {
  const char* name;
  net::DashScopeRequest request;
  const char* expected_prefix;
  // False means that the request is refused or fails before anything reaches the upstream.
  bool sent;
};

class DashScopeErrors : public ::testing::TestWithParam<ErrorCase> {};

// The count is compared with the expected flag in both directions, so a refused request that still
// went out fails here, and so does an API error that never came from the upstream.
TEST_P(DashScopeErrors, RejectWithTheirTexts) {
  Upstream upstream;
  testing::LogCapture log(std::string("dashscope-error-") + GetParam().name);
  auto r = call(upstream, GetParam().request);
  EXPECT_THAT(error_of(r), StartsWith(GetParam().expected_prefix));
  EXPECT_EQ(upstream.received_count() > 0, GetParam().sent);
  // The caller gets the reply's text; the log keeps neither it nor a header value.
  EXPECT_THAT(log.text(), Not(HasSubstr("\"code\"")));
  EXPECT_THAT(log.text(), Not(HasSubstr("Bearer")));
}

// The last argument names each test after its case, so the names must differ and hold letters,
// digits or underscores. In ApiError the percent escapes in the query become the JSON text that
// the upstream answers with, which the error then quotes. HeaderWithLineBreak would put a second
// header into the request if its value were written out as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, DashScopeErrors,
    ::testing::Values(
        ErrorCase{"Head", {"/x", "HEAD", {}, {}}, "Unsupported HTTP method: HEAD", false},
        ErrorCase{"LowerCaseOptions", {"/x", "options", {}, {}}, "Unsupported HTTP method: options", false},
        // Without its "/" the path would make the text after the base URL a user name and a host.
        ErrorCase{"PathWithoutSlash",
                  {"@127.0.0.1:1/x", "GET", {{"Authorization", "Bearer k"}}, {}},
                  "Invalid path: the path must begin with \"/\"",
                  false},
        ErrorCase{"ApiError",
                  {"/status/400?body=%7B%22code%22%3A%22bad%22%7D", "GET", {}, {}},
                  R"(API error 400 Bad Request: {"code":"bad"})",
                  true},
        ErrorCase{"HeaderWithLineBreak", {"/x", "GET", {{"X-A", "1\r\nX-B: 2"}}, {}}, "Request failed: ", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer without a body resolves to an empty string rather than an error. The two charset
// routes are compared with each other, so the GBK answer must come out as the same string as the
// UTF-8 one.
TEST(DashScope, EmptyAndForeignCharsetAnswersResolve) {
  Upstream upstream;
  auto r = call(upstream, {"/status/204", "GET", {}, {}});
  ASSERT_TRUE(r.has_value()) << error_of(r);
  EXPECT_EQ(r.value(), "");
  auto gbk = call(upstream, {"/charset/gbk", "GET", {}, {}});
  auto utf8 = call(upstream, {"/charset/utf8", "GET", {}, {}});
  ASSERT_TRUE(gbk.has_value()) << error_of(gbk);
  EXPECT_EQ(gbk.value(), utf8.value());
  // An empty body is still sent as a body.
  call(upstream, {"/echo", "PUT", {}, std::string()});
  // The last request received is the PUT. ElementsAre wants exactly one Content-Length, so a
  // missing or doubled header fails too.
  EXPECT_THAT(upstream.received().back().header_values("Content-Length"), ::testing::ElementsAre("0"));
}

// The upstream is there because call() takes one; the base given here replaces its address with a
// port where no server is expected.
TEST(DashScope, UnreachableHostRejectsWithRequestFailed) {
  Upstream upstream;
  auto r = call(upstream, {"/x", "GET", {}, {}}, "http://127.0.0.1:1");
  EXPECT_THAT(error_of(r), StartsWith("Request failed: "));
}

// The variable is unset first so that a value from the surrounding environment cannot decide the
// default, and again at the end so that later tests do not inherit it. The trailing slash is
// dropped because a path begins with its own: ":5/" and "/x" would otherwise join to ":5//x".
TEST(DashScope, BaseUrlIsASettingWithTheServicesDefault) {
  ::unsetenv(net::kDashScopeBaseUrlVariable);
  EXPECT_EQ(net::dashscope_base_url(), "https://dashscope.aliyuncs.com");
  ::setenv(net::kDashScopeBaseUrlVariable, "http://127.0.0.1:5/", 1);
  EXPECT_EQ(net::dashscope_base_url(), "http://127.0.0.1:5");
  ::unsetenv(net::kDashScopeBaseUrlVariable);
}

// --- stalled upstreams --------------------------------------------------------------------

using testing::app_states;

// Members are destroyed in reverse order, so the app ends first, while the upstream and the
// pending answers still exist.
struct Stalled : ::testing::Test {
  // Declared before the app: a pending call is answered when the app's run time ends.
  std::vector<std::unique_ptr<testing::Answer>> pending;
  Upstream upstream;
  testing::TestApp app{app_states()};

  // Starts a command without waiting for it, so the answer must stay alive until the call has
  // ended. A failed assertion leaves this helper, not the test that called it.
  void dispatch(const std::string& name, json args, testing::Answer& answer) {
    ASSERT_TRUE(dispatch_command(app, shell::InvokeCall{name, std::move(args), {}}, answer.responder()));
  }
};

TEST_F(Stalled, TenStalledRequestsLeaveOtherCommandsAnswering) {
  ::setenv(net::kDashScopeBaseUrlVariable, upstream.base_url().c_str(), 1);
  for (int i = 0; i < 10; ++i) {
    // Held by pointer so that an answer keeps its address when the vector grows.
    pending.push_back(std::make_unique<testing::Answer>());
    // 600000 ms is ten minutes, far longer than the test runs, so none of these can finish by
    // itself.
    dispatch("proxy_dashscope_request",
             {{"path", "/slow-head?ms=600000"}, {"method", "POST"}, {"headers", json::object()}, {"body", "{}"}},
             *pending.back());
  }
  while (upstream.received_count() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The wait above makes sure that the ten requests are held at the upstream and not still queued
  // when the other commands start.
  testing::Answer set, get, download;
  dispatch("kelv_cache_set", {{"id", "k"}, {"value", "v"}}, set);
  dispatch("kelv_cache_get", {{"id", "k"}}, get);
  dispatch("download_file_bypass_cors", {{"url", upstream.url("/bytes?hex=b0b1b2")}}, download);
  EXPECT_TRUE(set.wait().is_ok());
  // The read was dispatched before the answer to the write was awaited, so this also needs the two
  // cache commands to take effect in the order sent.
  EXPECT_EQ(get.wait().value(), "v");
  auto bytes = download.wait();
  ASSERT_TRUE(bytes.is_ok()) << bytes.error();
  EXPECT_EQ(bytes.value(), json::binary({0xb0, 0xb1, 0xb2}));
  // Still unanswered, which shows that the commands above overtook them.
  for (auto& p : pending) EXPECT_FALSE(p->has());
  ::unsetenv(net::kDashScopeBaseUrlVariable);
}

}  // namespace

}  // namespace corvalendix
