// The API proxy over real sockets: the path mapping (a decoded path never changes the host,
// the query or the request line), the relayed bytes and statuses, the header rules, the origin
// rule and the Host guard (nothing sent upstream), and the start, status and stop of the server.
#include "proxy_server/proxy_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include <boost/asio/write.hpp>

#include "fake_http.hpp"
#include "loopback_client.hpp"
#include "net_test_support.hpp"

namespace corvalendix {

namespace {

using testing::FakeHttp;
using ::testing::HasSubstr;
using testing::RawClient;
using testing::RawReply;
using testing::ReceivedRequest;
using ::testing::StartsWith;
using testing::Upstream;

constexpr const char* kOrigin = "corvalendix://localhost";

// Runs one proxy per test. A test calls start() first, since host(), page_request() and page()
// build on the port it stores. TearDown() runs after the locals of the test body are gone, so the
// proxy outlives the fake upstream it points to.
class ApiProxy : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
  // real one is read back from the task.
  void start(const std::string& base_url, std::chrono::milliseconds idle = net::served::kIdleLimit) {
    ApiProxyConfig config{base_url, kOrigin};
    config.idle_limit = idle;
    auto started = run_proxy_server(runtime.io(), 0, config);
    ASSERT_TRUE(started.has_value());
    task = *started;
    port = proxy_server_port(*task);
  }
  void TearDown() override {
    if (task) abort_proxy_server(*task);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // The head is left open: there is no blank line yet, so a caller can append header lines and
  // must itself add the line break that ends the head.
  std::string page_request(const std::string& method, const std::string& target) const {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kOrigin + "\r\n";
  }
  // A request from the app page: its Origin and our Host.
  RawReply page(const std::string& method, const std::string& target, const std::string& extra = "",
                const std::string& body = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kOrigin + "\r\n" +
                      extra;
    // A POST states its length even without a body, as "Content-Length: 0"; a GET without one
    // sends no such header.
    if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return RawClient(port).exchange(req + "\r\n" + body, method == "HEAD");
  }

  shell::Runtime runtime{2, 1};
  std::shared_ptr<ProxyServerTask> task;
  std::uint16_t port = 0;
};

// --- the path ---------------------------------------------------------------------------

struct PathCase {
  const char* name;
  const char* target;    // as the page sends it
  const char* upstream;  // as the upstream receives it
};

class ApiProxyPaths : public ApiProxy, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ApiProxyPaths, ReachTheBaseUrlsHostWithTheReencodedPathAndNoQuery) {
  Upstream upstream;
  start(upstream.base_url());
  auto r = page("GET", GetParam().target);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "ok");
  ASSERT_EQ(upstream.received_count(), 1u);
  const auto got = upstream.received()[0];
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, GetParam().upstream);
  EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(upstream.port()));
}

// The expected targets follow one rule: what comes after "/api/proxy/" is decoded, given a leading
// slash if it has none, and encoded again. So "a%20b" becomes "a b" and leaves as "/a%20b". A
// literal "?" ends the path, but "%3F" belongs to it and stays encoded. A percent sign without two
// hex digits stands for itself: "100%" leaves as "/100%25".
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiProxyPaths,
    ::testing::Values(PathCase{"QueryDropped", "/api/proxy/api/v1/tasks/abc?x=1", "/api/v1/tasks/abc"},
                      PathCase{"LeadingSlashKept", "/api/proxy//x", "/x"},
                      PathCase{"BlankEncodedAgain", "/api/proxy/a%20b", "/a%20b"},
                      PathCase{"EncodedQueryStaysInThePath", "/api/proxy/a%3Fkey=1%23frag", "/a%3Fkey=1%23frag"},
                      PathCase{"EncodedSlashesKeepTheHost", "/api/proxy/%2F%2Fevil.example/x", "//evil.example/x"},
                      PathCase{"LineBreakCannotSplitTheRequest", "/api/proxy/a%0D%0AX-Injected:%201",
                               "/a%0D%0AX-Injected:%201"},
                      PathCase{"Utf8EncodedAgain", "/api/proxy/%E4%BD%A0%E5%A5%BD", "/%E4%BD%A0%E5%A5%BD"},
                      PathCase{"PercentWithoutDigitsEscaped", "/api/proxy/100%", "/100%25"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what is relayed --------------------------------------------------------------------

TEST_F(ApiProxy, RelaysStatusAndBytesAsOctetStreamWhateverTheUpstreamSaid) {
  const std::string json_error = R"({"code":"InvalidApiKey","message":"无效的 key"})";
  FakeHttp upstream([&](const ReceivedRequest& r) -> std::optional<std::string> {
    if (r.target == "/unauthorized") return FakeHttp::answer(401, json_error, {{"Content-Type", "application/json"}});
    if (r.target == "/gzip")
      return FakeHttp::answer(200, FakeHttp::gzip(json_error),
                              {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
    return FakeHttp::answer(200, "{}", {{"Content-Type", "application/json"}, {"X-Upstream", "1"}});
  });
  start(upstream.url(""));

  auto r = page("GET", "/api/proxy/unauthorized");
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.body, json_error);
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);

  r = page("GET", "/api/proxy/ok");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_FALSE(r.header("X-Upstream"));

  // The page asks for gzip; the answer arrives decoded, never as bytes it cannot know are gzip.
  r = page("GET", "/api/proxy/gzip", "Accept-Encoding: gzip, deflate\r\n");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, json_error);
  EXPECT_FALSE(r.header("Content-Encoding"));
  // The inequality leaves the proxy free to ask the upstream for encodings it can decode itself;
  // only passing on the caller's list is ruled out.
  EXPECT_NE(upstream.received().back().header("Accept-Encoding"), "gzip, deflate");
}

// The request mixes headers that must pass with ones that must not. CONNECTION in capitals checks
// that names match regardless of case, the doubled Accept that repeated headers stay separate and
// in order, and X-High that a value with bytes beyond ASCII is left out.
TEST_F(ApiProxy, ForwardsTheCallersHeadersAndBodyLessTheHopByHopOnes) {
  Upstream upstream;
  start(upstream.base_url());
  testing::LogCapture log("api-proxy-headers");
  const std::string body = R"({"model":"wan2.6","input":{"prompt":"猫"}})";
  auto r = page("POST", "/api/proxy/echo",
                "CONNECTION: keep-alive\r\nAuthorization: Bearer sk-test\r\nContent-Type: application/json\r\n"
                "X-DashScope-Async: enable\r\nAccept: application/json\r\nAccept: text/event-stream\r\n"
                "X-High: caf\xC3\xA9\r\nKeep-Alive: timeout=5\r\n",
                body);
  ASSERT_EQ(r.status, 200u);
  const auto got = upstream.received()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.header("authorization"), "Bearer sk-test");
  EXPECT_EQ(got.header("content-type"), "application/json");
  EXPECT_EQ(got.header("x-dashscope-async"), "enable");
  EXPECT_THAT(got.header_values("accept"), ::testing::ElementsAre("application/json", "text/event-stream"));
  EXPECT_FALSE(got.header("x-high"));
  // ElementsAre asks for exactly one value: the caller's Host, which names the proxy, must be
  // replaced and not sent beside the new one. Content-Length below must be single as well.
  EXPECT_THAT(got.header_values("host"), ::testing::ElementsAre("127.0.0.1:" + std::to_string(upstream.port())));
  EXPECT_THAT(got.header_values("content-length"), ::testing::ElementsAre(std::to_string(body.size())));
  EXPECT_NE(got.header("connection"), "keep-alive");
  EXPECT_FALSE(got.header("keep-alive"));
  EXPECT_THAT(log.text(), HasSubstr("[Proxy] POST echo -> " + upstream.base_url() + "/echo"));
  // Written once the relayed body is complete, which may be just after the client has it.
  for (int i = 0; i < 200 && log.text().find("[Proxy] Response: ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(log.text(), HasSubstr("[Proxy] Response: 200 OK - "));
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("sk-test")));

  r = page("POST", "/api/proxy/empty");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(upstream.received()[1].body, "");
}

TEST_F(ApiProxy, UnreachableUpstreamIs502WithTheClientsText) {
  std::uint16_t closed;
  {
    // Serves only to find a port without a listener: the port is read while this server lives, and
    // the end of the block destroys it before the proxy starts.
    FakeHttp gone([](const ReceivedRequest&) { return std::nullopt; });
    closed = gone.port();
  }
  start("http://127.0.0.1:" + std::to_string(closed));
  auto r = page("GET", "/api/proxy/x");
  EXPECT_EQ(r.status, 502u);
  EXPECT_THAT(r.body, StartsWith("Proxy error: "));
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
}

// --- what is refused ----------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Written out in full, blank line included, because page() would add the right Origin and Host
  // that some cases leave out or replace.
  std::string request;  // %HOST% stands for the proxy's Host
  unsigned status;
  const char* body_prefix;
};

class ApiProxyRefusals : public ApiProxy, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApiProxyRefusals, AreAnsweredHereAndNothingGoesUpstream) {
  Upstream upstream;
  start(upstream.base_url());
  std::string req = GetParam().request;
  while (req.find("%HOST%") != std::string::npos) req.replace(req.find("%HOST%"), 6, host());
  auto r = RawClient(port).exchange(req, req.starts_with("HEAD"));
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  EXPECT_THAT(r.body, StartsWith(GetParam().body_prefix));
  // Without this header a browser withholds the answer from the foreign page's script, so the page
  // cannot read even the refusal.
  if (r.status == 403) {
    EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
  }
  // A refusal must come before the upstream is contacted, or a foreign page could cause an effect
  // there without reading the answer.
  EXPECT_EQ(upstream.received_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiProxyRefusals,
    ::testing::Values(
        RefusalCase{"ForeignOrigin",
                    "POST /api/proxy/x HTTP/1.1\r\nHost: %HOST%\r\nOrigin: https://evil.example\r\n"
                    "Content-Length: 2\r\n\r\n{}",
                    403, ""},
        RefusalCase{"NoOrigin", "GET /api/proxy/x HTTP/1.1\r\nHost: %HOST%\r\n\r\n", 403, ""},
        RefusalCase{"ForeignPreflight",
                    "OPTIONS /api/proxy/x HTTP/1.1\r\nHost: %HOST%\r\nOrigin: http://localhost:5173\r\n\r\n", 403, ""},
        RefusalCase{
            "RebindingHost",
            "GET /api/proxy/x HTTP/1.1\r\nHost: attacker.example:9527\r\nOrigin: corvalendix://localhost\r\n\r\n", 403,
            ""},
        RefusalCase{"Head", "HEAD /api/proxy/x HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost\r\n\r\n",
                    405, ""},
        RefusalCase{"OtherMethod",
                    "TRACE /api/proxy/x HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost\r\n\r\n", 405, ""},
        RefusalCase{"PrefixAlone",
                    "GET /api/proxy/ HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost\r\n\r\n", 404, ""},
        RefusalCase{"OtherPath", "GET /proxy HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost\r\n\r\n", 404,
                    ""},
        RefusalCase{"NotUtf8", "GET /api/proxy/%FF HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost\r\n\r\n",
                    400, "Invalid URL: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiProxy, PreflightOfThePageAllowsItsMethodsAndHeaders) {
  Upstream upstream;
  start(upstream.base_url());
  auto r = page("OPTIONS", "/api/proxy/api/v1/services/aigc/video-generation/video-synthesis",
                "Access-Control-Request-Method: POST\r\n"
                "Access-Control-Request-Headers: authorization,content-type,x-dashscope-async\r\n");
  EXPECT_EQ(r.status, 204u);
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
  EXPECT_THAT(r.header("Access-Control-Allow-Methods").value_or(""), HasSubstr("POST"));
  // The match is case-sensitive and the page asked in lower case, so a mere echo of its list would
  // not pass. X-DashScope-Sse was not asked for at all. A missing header reads as empty text and
  // fails the check.
  for (const char* h : {"Authorization", "Content-Type", "X-DashScope-Async", "X-DashScope-Sse"})
    EXPECT_THAT(r.header("Access-Control-Allow-Headers").value_or(""), HasSubstr(h));
  EXPECT_EQ(upstream.received_count(), 0u);
}

// A key can sit behind an encoded question mark, where dropping the query does not remove it. The
// log must stop at the decoded "?", while the upstream still gets the whole path.
TEST_F(ApiProxy, AnEncodedQueryInThePathIsNotLogged) {
  Upstream upstream;
  start(upstream.base_url());
  testing::LogCapture log("api-proxy-encoded-key");
  page("GET", "/api/proxy/v1/models%3Fkey%3Dsk-hidden%23frag");
  // HEAD is refused with 405, but a refused request may be logged too and must not show the key
  // either.
  page("HEAD", "/api/proxy/v1/models%3Fkey%3Dsk-hidden");
  EXPECT_EQ(upstream.received().at(0).target, "/v1/models%3Fkey=sk-hidden%23frag");
  EXPECT_THAT(log.text(), HasSubstr("[Proxy] GET v1/models -> " + upstream.base_url() + "/v1/models\n"));
  EXPECT_THAT(log.text(), Not(HasSubstr("sk-hidden")));
}

// --- streaming ------------------------------------------------------------------------------

namespace asio = boost::asio;
namespace http = boost::beast::http;

// A connection the test drives step by step, where RawClient handles a whole exchange in one call.
// It allows a pause between head and body and leaves read errors to the test.
struct Connected {
  explicit Connected(std::uint16_t port) : socket(io) {
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{15, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  asio::io_context io;
  asio::ip::tcp::socket socket;
  // Reading the head can take in the first body bytes as well; they wait here, so the next read
  // must use this same buffer.
  boost::beast::flat_buffer buffer;
};

TEST_F(ApiProxy, StreamsALargeBodyByteForByte) {
  Upstream upstream;
  start(upstream.base_url());
  // 6291463 bytes: an odd size, so the last block is a partial one for any even buffer size.
  constexpr std::size_t kSize = 6 * 1024 * 1024 + 7;
  auto r = page("GET", "/api/proxy/pattern/" + std::to_string(kSize));
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(kSize));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of both bodies on a
  // difference.
  EXPECT_TRUE(r.body == testing::pattern_bytes(kSize)) << "the relayed bytes differ";
}

TEST_F(ApiProxy, TheHeadGoesOutBeforeTheBodyHasArrived) {
  Upstream upstream;
  start(upstream.base_url());
  Connected c(port);
  const std::string request = page_request("GET", "/api/proxy/stall-body?ms=3000") + "\r\n";
  asio::write(c.socket, asio::buffer(request));
  const auto sent = std::chrono::steady_clock::now();
  http::response_parser<http::string_body> parser;
  boost::system::error_code ec;
  // Returns once the head is parsed, whether or not the body has come, so the time measured is
  // that of the head alone.
  http::read_header(c.socket, c.buffer, parser, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2000));
  EXPECT_EQ(parser.get().result_int(), 200u);
}

// A client that stops reading holds the upstream back (the transfer pauses) and still gets
// every byte in order when it reads again.
TEST_F(ApiProxy, AClientThatReadsLateStillGetsEveryByte) {
  Upstream upstream;
  start(upstream.base_url());
  constexpr std::size_t kSize = 24 * 1024 * 1024;
  Connected c(port);
  // With a receive buffer this small the client's kernel takes in little of the 24 MiB during the
  // pause below, so the rest has to wait further up.
  int small = 64 * 1024;
  ::setsockopt(c.socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  asio::write(c.socket, asio::buffer(page_request("GET", "/api/proxy/pattern/" + std::to_string(kSize)) + "\r\n"));
  http::response_parser<http::string_body> parser;
  // Beast stops a response body at 8 MiB by default, which would end this 24 MiB read with an
  // error.
  parser.body_limit(kSize + 1);
  boost::system::error_code ec;
  http::read_header(c.socket, c.buffer, parser, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  http::read(c.socket, c.buffer, parser, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(parser.get().body() == testing::pattern_bytes(kSize)) << "the relayed bytes differ";
}

// An upstream body that breaks off leaves the relayed answer unfinished: the client sees a
// failure, never a short 200.
struct BrokenCase {
  const char* name;
  const char* target;
};
class ApiProxyBrokenBodies : public ApiProxy, public ::testing::WithParamInterface<BrokenCase> {};

// The status has already gone out when the upstream breaks off, so it can no longer become a 502.
// What is left is to end the connection before the body is complete, which the client's parser
// reports as an error.
TEST_P(ApiProxyBrokenBodies, EndTheAnswerAsAFailure) {
  Upstream upstream;
  start(upstream.base_url());
  testing::LogCapture log(std::string("api-proxy-broken-") + GetParam().name);
  Connected c(port);
  asio::write(c.socket, asio::buffer(page_request("GET", GetParam().target) + "\r\n"));
  http::response_parser<http::string_body> parser;
  boost::system::error_code ec;
  http::read(c.socket, c.buffer, parser, ec);
  EXPECT_TRUE(ec) << "a complete answer of " << parser.get().body().size() << " bytes";
  // Checked without waiting, so the proxy has to log the failure before the client sees its
  // connection end.
  EXPECT_THAT(log.text(), HasSubstr("[Proxy] Failed to read response body: "));
}

INSTANTIATE_TEST_SUITE_P(Cases, ApiProxyBrokenBodies,
                         ::testing::Values(BrokenCase{"ClosedMidBody", "/api/proxy/stall-body?ms=50"},
                                           BrokenCase{"ResetMidBody", "/api/proxy/cut-body/3000000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- slow and idle clients ------------------------------------------------------------------

TEST_F(ApiProxy, PartialHeadsPastTheIdleLimitLeaveItServing) {
  Upstream upstream;
  start(upstream.base_url(), std::chrono::milliseconds(200));
  asio::io_context io;
  // If the proxy kept the dead connections, repeated rounds would pile them up; the normal request
  // at the end shows that it still serves after all five.
  for (int round = 0; round < 5; ++round) {
    // The first 30 characters are "GET /api/proxy/x HTTP/1.1", a line break and "Hos", so the head
    // breaks off inside a header name.
    auto held = testing::partial_heads(io, port, page_request("GET", "/api/proxy/x").substr(0, 30), 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (auto& s : held) EXPECT_TRUE(testing::closed_by_server(*s));
  }
  auto r = page("GET", "/api/proxy/status/200");  // the query stays behind
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "status 200");
}

TEST_F(ApiProxy, ABodyThatNeverComesIsCutOffAndNothingGoesUpstream) {
  Upstream upstream;
  start(upstream.base_url(), std::chrono::milliseconds(300));
  Connected c(port);
  // Announces 40 bytes but sends three, then stays silent with the connection open.
  asio::write(c.socket, asio::buffer(page_request("POST", "/api/proxy/echo") + "Content-Length: 40\r\n\r\n{\"a"));
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_TRUE(testing::closed_by_server(c.socket));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  // Holds only if the proxy waits for the whole body before it contacts the upstream.
  EXPECT_EQ(upstream.received_count(), 0u);
}

// --- start, status and stop ---------------------------------------------------------------

struct ProbeCase {
  const char* name;
  std::uint16_t from;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> busy;  // closed ranges
  std::uint16_t chosen;
};
class PortProbing : public ::testing::TestWithParam<ProbeCase> {};

// Probing takes the port check as a function, so these cases need no sockets: the lambda calls a
// port busy if a range covers it and notes each port it was asked about.
TEST_P(PortProbing, TakesTheFirstFreePortThatIsNotTheAppsOwn) {
  std::vector<std::uint16_t> asked;
  const auto& c = GetParam();
  auto chosen = probe_free_port(c.from, [&](std::uint16_t port) {
    asked.push_back(port);
    for (auto [lo, hi] : c.busy)
      if (port >= lo && port <= hi) return false;
    return true;
  });
  EXPECT_EQ(chosen, c.chosen);
  EXPECT_THAT(asked, ::testing::Not(::testing::Contains(9528)));
  EXPECT_THAT(asked, ::testing::Not(::testing::Contains(41600)));
  EXPECT_LE(asked.size(), 100u);
}

// The window is 100 ports counted from the start, skipped ones included. From 9527 it ends at
// 9626: with 9527 to 9625 busy that last one is chosen, and with 9626 busy too the search gives
// back 9527. At 65535 it ends early, as no higher port exists. With 41599 busy, 41600 is passed
// over and 41601 taken.
INSTANTIATE_TEST_SUITE_P(Cases, PortProbing,
                         ::testing::Values(ProbeCase{"DefaultFree", 9527, {}, 9527},
                                           ProbeCase{"SecondInstanceSkipsTheReceiver", 9527, {{9527, 9527}}, 9529},
                                           ProbeCase{"AskedForTheReceiversPort", 9528, {}, 9529},
                                           ProbeCase{"AllBusyGivesTheStart", 9527, {{9527, 9626}}, 9527},
                                           ProbeCase{"SkipsTheBuiltinProxy", 41599, {{41599, 41599}}, 41601},
                                           ProbeCase{"StopsAtTheLastPort", 65535, {{65535, 65535}}, 65535},
                                           ProbeCase{"LastOfTheHundred", 9527, {{9527, 9625}}, 9626}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two neighbouring free ports, the first of which the test then holds.
std::uint16_t busy_port_with_free_neighbour(boost::asio::ip::tcp::acceptor& holder) {
  namespace asio = boost::asio;
  for (int attempt = 0; attempt < 50; ++attempt) {
    asio::ip::tcp::acceptor probe(holder.get_executor(), {asio::ip::make_address("127.0.0.1"), 0});
    const auto p = probe.local_endpoint().port();
    // 65535 has no neighbour: p + 1 would wrap to 0 in 16 bits, and binding port 0 means any free
    // port.
    if (p == 65535) continue;
    boost::system::error_code ec;
    asio::ip::tcp::acceptor next(holder.get_executor());
    next.open(asio::ip::tcp::v4());
    next.bind({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(p + 1)}, ec);
    if (ec) continue;
    // Released again so that the server under test can bind it.
    next.close();
    probe.listen();
    // Moving the acceptor out keeps the first port occupied after the return, for as long as the
    // caller's acceptor holds it.
    holder = std::move(probe);
    return p;
  }
  throw std::runtime_error("no two neighbouring free ports");
}

// Follows one state through its life: defaults before a start, a start that has to step past a
// busy port, a second start over the first, and a stop. The state tracks only the latest server.
TEST(ApiProxyState, StatusTellsWhetherAStartedServerListens) {
  shell::Runtime runtime{2, 1};
  Upstream upstream;
  ProxyServerState state;
  EXPECT_EQ(get_proxy_server_status(state),
            (nlohmann::json{{"running", false}, {"port", 9527}, {"url", "http://127.0.0.1:9527"}}));

  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor held(io);
  const std::uint16_t busy = busy_port_with_free_neighbour(held);
  const std::uint16_t chosen = busy + 1;
  start_proxy_server(runtime.io(), state, busy, ApiProxyConfig{upstream.base_url(), kOrigin});
  EXPECT_EQ(
      get_proxy_server_status(state),
      (nlohmann::json{{"running", true}, {"port", chosen}, {"url", "http://127.0.0.1:" + std::to_string(chosen)}}));
  auto r = RawClient(chosen).exchange("GET /api/proxy/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(chosen) +
                                      "\r\nOrigin: corvalendix://localhost\r\n\r\n");
  EXPECT_EQ(r.status, 200u);

  // A second start leaves the first serving; a stop stops only the second.
  start_proxy_server(runtime.io(), state, chosen, ApiProxyConfig{upstream.base_url(), kOrigin});
  const auto second = get_proxy_server_status(state)["port"].get<std::uint16_t>();
  EXPECT_NE(second, chosen);
  stop_proxy_server(state);
  EXPECT_EQ(get_proxy_server_status(state)["running"], false);
  // The port stays in the status after the stop; only `running` changes.
  EXPECT_EQ(get_proxy_server_status(state)["port"], second);
  EXPECT_EQ(RawClient(chosen)
                .exchange("GET /api/proxy/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(chosen) +
                          "\r\nOrigin: corvalendix://localhost\r\n\r\n")
                .status,
            200u);
  for (int i = 0; i < 100; ++i) {  // the close is posted to the listener's strand
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), second}, ec);
    if (ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One fresh attempt decides, because the loop also ends without a refusal once its 100 tries are
  // used up.
  boost::system::error_code ec;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), second}, ec);
  EXPECT_TRUE(ec) << "the stopped server still accepts";
}

TEST(ApiProxyState, ABindFailureIsLoggedAndReportedAsNotRunning) {
  shell::Runtime runtime{2, 1};
  testing::LogCapture log("api-proxy-bind");
  // No part of an IPv4 address can exceed 255, so this listen address fails on every machine,
  // whatever ports are in use there.
  auto started = run_proxy_server(runtime.io(), 0, ApiProxyConfig{"http://127.0.0.1:1", kOrigin, "256.0.0.1"});
  ASSERT_FALSE(started.has_value());
  EXPECT_THAT(log.text(), HasSubstr("Proxy server error: "));
}

}  // namespace

}  // namespace corvalendix
