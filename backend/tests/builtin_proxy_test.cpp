// Parts 5.101 and 5.102: the built-in forwarding proxy over real sockets: routes, the origin rule
// and the Host guard (answered before the body is read, nothing sent), the extraction and its
// rejections, the body limit, the relayed answers and failures, and its two log lines.
#include "builtin_proxy/builtin_proxy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "builtin_proxy/proxy_request.hpp"
#include "loopback_client.hpp"
#include "net_test_support.hpp"

namespace corvalendix {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Upstream;

constexpr const char* kOrigin = "corvalendix://localhost";

// One answer copied out of the parser, so it stays usable after the client and its socket are
// gone.
struct Reply {
  unsigned status = 0;
  // A list and not a map, in order of arrival, so a header sent twice is kept twice.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Taken from the answer's HTTP version and Connection header. It tells what the server
  // announced, not that the socket was seen to close.
  bool closed_after = false;

  // Names compare without regard to case, and the first match wins when a header is repeated. A
  // missing header gives nullopt, which differs from one sent with an empty value.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (boost::beast::iequals(n, boost::beast::string_view(name.data(), name.size()))) return v;
    return std::nullopt;
  }
};

// A plain client on its own socket: writes exactly `request`, reads one answer.
class Client {
 public:
  // Connects at once and throws when nobody listens. Every call on the socket is a blocking one,
  // so io_ is never run.
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{15, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // Returns when the whole text has been handed to the socket. It doesn't look for an answer, so a
  // test can send a head and hold the body back.
  void write(std::string_view data) { asio::write(socket_, asio::buffer(data.data(), data.size())); }
  Reply read() {
    http::response_parser<http::string_body> parser;
    // Beast stops a response body at 8 MB unless told otherwise. This raises the limit to 1 GiB,
    // so a large relayed text is not mistaken for a failure.
    parser.body_limit(1ull << 30);
    boost::system::error_code ec;
    // Bytes read past the end of this answer stay in buffer_ for the next call, which is why the
    // buffer is a member: a local one would lose them on a connection that is used again.
    http::read(socket_, buffer_, parser, ec);
    // A connection closed before the answer is complete ends here too. The test of the body that
    // never comes relies on this exception.
    if (ec) throw std::runtime_error("reading the answer: " + ec.message());
    Reply r;
    r.status = parser.get().result_int();
    for (const auto& f : parser.get()) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = parser.get().body();
    r.closed_after = !parser.get().keep_alive();
    return r;
  }
  Reply exchange(std::string_view request) {
    write(request);
    return read();
  }

 private:
  // Declared before the socket, which is built on it and has to be destroyed first.
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// Each test gets its own run time, proxy and upstream, so the connection and request counts start
// from zero. The parameterised suites below derive from it and share the same set-up.
class Proxy : public ::testing::Test {
 protected:
  // The setting reaches beyond a single test, so it is switched on once for a suite and off again
  // after it. Each derived suite runs this pair for itself.
  static void SetUpTestSuite() { testing::trust_test_ca(true); }
  static void TearDownTestSuite() { testing::trust_test_ca(false); }

  void SetUp() override {
    // Port 0 lets the system choose a free port, so suites can run side by side. The result
    // carries the port really bound, and the requests must use that one.
    auto started = start_builtin_proxy(runtime.io(), BuiltinProxyOptions{"127.0.0.1", 0, ""});
    // A fatal failure in SetUp keeps the test body from running against port 0.
    ASSERT_TRUE(started.has_value()) << started.error().message;
    port = *started;
  }

  // The port belongs in the value: the guard refuses a Host that has the right address but no
  // port, or another one.
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // A POST /proxy with the app's origin and a JSON body.
  std::string post(const std::string& body, std::string extra_headers = "",
                   std::string content_type = "application/json") const {
    // Content-Length counts bytes, so text outside ASCII is announced correctly. Each line in
    // extra_headers must bring its own "\r\n", because the next header follows directly.
    return "POST /proxy HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kOrigin + "\r\nContent-Type: " + content_type +
           "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Opens a new connection for each call and changes no member, so several threads may call it at
  // once, as the parallel test does.
  Reply proxy(const json& record) { return Client(port).exchange(post(record.dump())); }
  // The smallest record the proxy accepts, aimed at this test's upstream. Tests add further keys
  // to the returned object.
  json record(const std::string& path, const std::string& method = "GET") const {
    return json{{"url", upstream.url(path)}, {"method", method}};
  }

  // Declared before the upstream, so it is destroyed after it.
  shell::Runtime runtime{4, 2};
  std::uint16_t port = 0;
  Upstream upstream;
};

// The header has to name the one origin exactly, and a wildcard would fail. The comparison is made
// on the optional, so a missing header fails as well.
void expect_cors(const Reply& r) { EXPECT_EQ(r.header("access-control-allow-origin"), kOrigin); }

// The refusal of the origin rule and the Host guard says nothing about its reason, and without the
// CORS header a page in a browser can't read it. The extraction errors differ: they carry a plain
// text.
void expect_bare_403(const Reply& r) {
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.header("content-type"), std::nullopt);
  EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
}

// --- routes ---------------------------------------------------------------------------------

TEST_F(Proxy, HealthAnswersOk) {
  // No Origin is sent here, and the answer still names the app's origin.
  auto r = Client(port).exchange("GET /health HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  expect_cors(r);
  // From any origin, and under the name localhost too.
  r = Client(port).exchange("GET /health HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                            "\r\nOrigin: https://evil.example\r\n\r\n");
  EXPECT_EQ(r.status, 200u);
}

// A browser asks this question before a cross-origin POST with a JSON body, because
// application/json is not among the content types it sends without asking. If either list lacked
// its entry, the browser would hold the real request back.
TEST_F(Proxy, PreflightAdmitsAPostWithContentType) {
  auto r = Client(port).exchange("OPTIONS /proxy HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kOrigin +
                                 "\r\nAccess-Control-Request-Method: POST\r\n"
                                 "Access-Control-Request-Headers: content-type\r\n\r\n");
  EXPECT_EQ(r.status, 204u);
  EXPECT_EQ(r.body, "");
  expect_cors(r);
  EXPECT_EQ(r.header("access-control-allow-methods"), "POST, OPTIONS");
  EXPECT_EQ(r.header("access-control-allow-headers"), "Content-Type");
  // The type is set although a 204 has no body.
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(Proxy, OtherPathsAndMethods) {
  // An unknown path gives 404 even without an Origin, so the origin rule doesn't stand in front of
  // it.
  EXPECT_EQ(Client(port).exchange("GET /nope HTTP/1.1\r\nHost: " + host() + "\r\n\r\n").status, 404u);
  // The right Origin is sent so that the method alone is at fault. A known path with a wrong
  // method gives 405, not 404.
  auto r = Client(port).exchange("GET /proxy HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: " + kOrigin + "\r\n\r\n");
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(Client(port).exchange("POST /health HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n\r\n").status,
            405u);
}

// --- the origin rule and the Host guard -----------------------------------------------------

struct OriginCase {
  const char* name;
  const char* request;  // the head, with %HOST% for the proxy's Host
};

class Origins : public Proxy, public ::testing::WithParamInterface<OriginCase> {};

// If the proxy read the body before judging the head, it would wait for 100000 bytes that don't
// come, and no 403 would arrive.
TEST_P(Origins, RefusedBeforeTheBodyIsReadAndNothingSent) {
  std::string head = GetParam().request;
  // Every row must contain %HOST%, since replace throws when find comes back empty-handed. The
  // rows that test a wrong Host therefore carry the mark in an X-Was header, which plays no part
  // in the decision.
  head.replace(head.find("%HOST%"), 6, host());
  Client c(port);
  // The body is announced but never sent: the answer must come without it.
  c.write(head);
  auto r = c.read();
  expect_bare_403(r);
  EXPECT_EQ(upstream.connections(), 0u);
}

// A row spoils one thing at a time. RebindedHost has the right Origin, so only its Host can be
// refused. The two Host rows on GET /health show that the guard covers that route too, although it
// admits any origin. OriginWithPath differs from the accepted origin by a single final slash.
INSTANTIATE_TEST_SUITE_P(
    Table, Origins,
    ::testing::Values(
        OriginCase{"ForeignOrigin",
                   "POST /proxy HTTP/1.1\r\nHost: %HOST%\r\nOrigin: https://evil.example\r\n"
                   "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
        OriginCase{
            "MissingOrigin",
            "POST /proxy HTTP/1.1\r\nHost: %HOST%\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
        OriginCase{"OriginWithPath",
                   "POST /proxy HTTP/1.1\r\nHost: %HOST%\r\nOrigin: corvalendix://localhost/\r\n"
                   "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
        OriginCase{"NullOrigin",
                   "POST /proxy HTTP/1.1\r\nHost: %HOST%\r\nOrigin: null\r\n"
                   "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
        OriginCase{"ForeignPreflight",
                   "OPTIONS /proxy HTTP/1.1\r\nHost: %HOST%\r\nOrigin: http://localhost:5173\r\n\r\n"},
        OriginCase{
            "RebindedHost",
            "POST /proxy HTTP/1.1\r\nHost: evil.example:41600\r\nX-Was: %HOST%\r\nOrigin: corvalendix://localhost\r\n"
            "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n"},
        OriginCase{"HostWithoutPort", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Was: %HOST%\r\n\r\n"},
        OriginCase{"HostOtherPort", "GET /health HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Was: %HOST%\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proxy, HostMayBeLocalhostInAnyCase) {
  auto req = post(record("/status/200?body=hi").dump());
  // The Host header comes before the body, so the first match is the one in the head.
  // Content-Length counts only the body and stays right although the new name is longer.
  req.replace(req.find(host()), host().size(), "LocalHost:" + std::to_string(port));
  auto r = Client(port).exchange(req);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "hi");
}

// --- extraction -----------------------------------------------------------------------------

struct RejectCase {
  const char* name;
  std::string body;
  std::string content_type;
  unsigned status;
  // Compared as a prefix, so a row may leave out the part of the message that depends on the
  // parser's own wording.
  std::string text_start;
};

class Rejections : public Proxy, public ::testing::WithParamInterface<RejectCase> {};

// These requests pass the origin rule and fail afterwards, on their content type or their record.
// They get a text that tells why, but no CORS header.
TEST_P(Rejections, AnsweredWithoutCorsAndNothingSent) {
  const auto& c = GetParam();
  auto r = Client(port).exchange(post(c.body, "", c.content_type));
  EXPECT_EQ(r.status, c.status) << r.body;
  EXPECT_THAT(r.body, StartsWith(c.text_start));
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.header("access-control-allow-origin"), std::nullopt);
  EXPECT_EQ(upstream.connections(), 0u);
}

// A well-formed record, so the 415 rows can fail only on their content type. Its address is never
// contacted.
const std::string kValid = R"({"url":"http://127.0.0.1:9/","method":"GET"})";

// Text that isn't JSON gives 400, while JSON of the wrong shape gives 422, and both messages name
// the place by its path, such as formData[0].value. In the Malformed row the closing brace stands
// where a value is due, and it is the 24th character: column 24. The two spellings formData and
// form_data count as one field, so giving both is a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Table, Rejections,
    ::testing::Values(
        RejectCase{"TextPlain", kValid, "text/plain", 415, "Expected request with `Content-Type: application/json`"},
        RejectCase{"NotVisibleText", kValid, "application/json; x=\xE9", 415, "Expected request"},
        RejectCase{"Unparsable", kValid, "application", 415, "Expected request"},
        RejectCase{"EmptyBody", "", "application/json", 400, "Failed to parse the request body as JSON: "},
        RejectCase{"Malformed", R"({"url": "x", "method": })", "application/json", 400,
                   "Failed to parse the request body as JSON: method: parse error at line 1, column 24"},
        RejectCase{"MalformedBelowTop", R"({"url":"x","method":"GET","formData":[{"name":"a","value":tru}]})",
                   "application/json", 400, "Failed to parse the request body as JSON: formData[0].value: "},
        RejectCase{"NotAnObject", "42", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: invalid type: integer `42`"},
        RejectCase{"MissingUrl", R"({"method":"GET"})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: missing field `url`"},
        RejectCase{"NullMethod", R"({"url":"x","method":null})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: method: invalid type: null"},
        RejectCase{"NullHeaders", R"({"url":"x","method":"GET","headers":null})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: headers: invalid type: null"},
        RejectCase{"NumericHeaderValue", R"({"url":"x","method":"GET","headers":{"X-N":5}})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: headers: invalid type: integer `5`"},
        RejectCase{"BothFormSpellings", R"({"url":"x","method":"GET","formData":[],"form_data":[]})",
                   "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: duplicate field `form_data`"},
        RejectCase{"RepeatedUrl", R"({"url":"x","url":"y","method":"GET"})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: duplicate field `url`"},
        RejectCase{"PartWithoutName", R"({"url":"x","method":"GET","formData":[{"value":"v"}]})", "application/json",
                   422, "Failed to deserialize the JSON body into the target type: formData[0]: missing field `name`"},
        RejectCase{"PartAsString", R"({"url":"x","method":"GET","form_data":["a"]})", "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: form_data[0]: invalid type: string"},
        RejectCase{"PartKeyTwice", R"({"url":"x","method":"GET","formData":[{"name":"a","name":"b"}]})",
                   "application/json", 422,
                   "Failed to deserialize the JSON body into the target type: formData[0]: duplicate field `name`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyRequestReader, ReadsTheRecordAsThePartSays) {
  // The reader accepts "u" and "m" as they stand. Whether the URL and the method can be used is
  // decided later, when the request is forwarded.
  auto r = read_proxy_request(R"({"url":"u","method":"m"})");
  // r is assigned again below, so this reference describes the first record only until then. The
  // same holds for rec2.
  auto& rec = r.value();
  EXPECT_TRUE(rec.headers.empty());
  EXPECT_FALSE(rec.body);
  EXPECT_FALSE(rec.form_data);

  // Null counts as absent for body and formData, though not for headers. A key the reader doesn't
  // know may even appear twice, while a repeated known key is an error. Header names keep their
  // case here, so "A" and "a" remain two entries.
  r = read_proxy_request(
      R"({"url":"u","method":"m","body":null,"formData":null,"timeoutSecs":300,"x":1,"x":2,
          "headers":{"A":"1","A":"2","a":"3"}})");
  auto& rec2 = r.value();
  EXPECT_FALSE(rec2.body);
  EXPECT_FALSE(rec2.form_data);
  EXPECT_EQ(rec2.headers, (std::map<std::string, std::string>{{"A", "2"}, {"a", "3"}}));  // the later value wins

  // The other spelling of the form field. The blob is kept as its base64 text and is not decoded
  // at this stage, and the unknown key of the part is skipped.
  r = read_proxy_request(
      R"({"url":"u","method":"m","form_data":[{"name":"n","value":null,"blob_base64":"QQ==","filename":"f","extra":1}]})");
  auto& rec3 = r.value();
  ASSERT_EQ(rec3.form_data->size(), 1u);
  EXPECT_EQ((*rec3.form_data)[0].blob_base64, "QQ==");
  EXPECT_FALSE((*rec3.form_data)[0].value);

  // Parameters and case don't matter, and a subtype ending in +json is accepted. The subtype is
  // compared whole, so "jsonx" fails, and so do another main type and a missing header.
  EXPECT_TRUE(is_json_content_type("application/json; charset=utf-8"));
  EXPECT_TRUE(is_json_content_type("application/ld+json"));
  EXPECT_TRUE(is_json_content_type("Application/JSON"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
  EXPECT_FALSE(is_json_content_type("text/json"));
  EXPECT_FALSE(is_json_content_type(std::nullopt));
}

TEST_F(Proxy, TheBodyLimitIsExactly50MiB) {
  constexpr std::size_t kLimit = kBuiltinProxyBodyLimit;
  // 50 x 1024 x 1024 = 52428800. The number is written out so that a changed constant is noticed.
  ASSERT_EQ(kLimit, 52'428'800u);
  // A record whose JSON text is exactly the limit: the rest is filled by its "body".
  json rec = record("/", "POST");
  rec["body"] = "";
  // Measured with an empty body, so it includes the two quotes. Each added 'a' is one byte and
  // needs no escape in JSON, so kLimit - frame of them fill the text exactly.
  const std::size_t frame = rec.dump().size();
  rec["body"] = std::string(kLimit - frame, 'a');
  const std::string text = rec.dump();
  ASSERT_EQ(text.size(), kLimit);
  auto r = Client(port).exchange(post(text));
  EXPECT_EQ(r.status, 200u) << r.body;
  ASSERT_EQ(upstream.received_count(), 1u);
  // The upstream gets only the inner text, which is shorter than the limit by the frame around it.
  EXPECT_EQ(upstream.received().at(0).body.size(), kLimit - frame);

  // Without this the request forwarded above would still be counted at the end.
  upstream.clear_received();
  // One byte too many is refused as soon as it is known: here from the announced length,
  // before any of the body is sent.
  Client over(port);
  // The added space is legal after a JSON value, so only the length, 52428801 bytes, can be the
  // reason for the refusal.
  std::string head = post(text + " ");
  // Cuts behind the first blank line, and the 4 keeps its "\r\n\r\n". The announced length stays
  // in the head while the body is gone.
  head.resize(head.find("\r\n\r\n") + 4);
  over.write(head);
  auto r2 = over.read();
  EXPECT_EQ(r2.status, 413u);
  EXPECT_EQ(r2.body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(upstream.received_count(), 0u);
}

// --- forwarding -----------------------------------------------------------------------------

TEST_F(Proxy, RelaysTheUpstreamStatusAndTextAsJson) {
  // The upstream sends HTML with its own type, and the proxy still labels the answer as JSON. The
  // status and the text are what gets through.
  auto r = proxy(record("/status/404?body=%3Chtml%3Enot%20here%3C%2Fhtml%3E&type=text/html"));
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, "<html>not here</html>");
  EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
  expect_cors(r);
  // Counted in the bytes of the relayed text.
  EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
  // No upstream header is passed on.
  r = proxy(record("/headers/set-cookie-twice"));
  EXPECT_EQ(r.header("set-cookie"), std::nullopt);
}

TEST_F(Proxy, ReencodesOtherCharsetsAsUtf8) {
  auto r = proxy(record("/charset/gbk"));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "中文测试：你好，世界");
  // EF BF BD is the replacement character U+FFFD in UTF-8. Bytes that can't be decoded are
  // replaced, and the request doesn't fail because of them.
  EXPECT_EQ(proxy(record("/charset/binary")).body.substr(0, 3), "\xEF\xBF\xBD");
}

TEST_F(Proxy, ForwardsMethodHeadersBodyAndFormParts) {
  // The method is given in lower case and reaches the upstream as PATCH.
  json rec = record("/echo", "patch");
  // The caller's content type has to give way: a multipart body can be read only with the boundary
  // named in its own header. Two such headers would leave the upstream to pick one, so the count
  // is checked below.
  rec["headers"] = {{"X-Token", "t"}, {"content-type", "application/json"}};
  rec["formData"] = json::array({{{"name", "prompt"}, {"value", "猫"}},
                                 {{"name", "image"}, {"blob_base64", "iVBORw0KGgo="}, {"filename", "a.png"}}});
  // When form parts are present they win over the body.
  rec["body"] = "ignored";
  rec["timeoutSecs"] = 1;  // no effect here
  auto r = proxy(rec);
  EXPECT_EQ(r.status, 200u) << r.body;
  auto got = upstream.received().at(0);
  EXPECT_EQ(got.method, "PATCH");
  EXPECT_EQ(got.header("X-Token"), "t");
  EXPECT_THAT(*got.header("Content-Type"), StartsWith("multipart/form-data; boundary="));
  EXPECT_EQ(got.header_values("Content-Type").size(), 1u);
  // The value follows the blank line directly, so a text part gets no Content-Type of its own.
  EXPECT_THAT(got.body, HasSubstr("name=\"prompt\"\r\n\r\n猫\r\n"));
  // The blob arrives decoded, as raw bytes. Its type is the general one and is not derived from
  // the ".png" in the file name.
  EXPECT_THAT(got.body, HasSubstr("filename=\"a.png\"\r\nContent-Type: application/octet-stream\r\n\r\n\x89PNG"));
}

struct FailureCase {
  const char* name;
  std::string method;
  std::string url_path;  // appended to the upstream's URL; a full URL when it has no leading "/"
  // Its keys are laid over the record last, so a row could also replace the method or the URL.
  json extra;
  unsigned status;
  std::string text_start;
};

class Failures : public Proxy, public ::testing::WithParamInterface<FailureCase> {};

// These records passed the extraction, so the answer carries the CORS header and the app can read
// why the forwarding failed.
TEST_P(Failures, AnsweredAsPlainTextWithCors) {
  const auto& c = GetParam();
  json rec = {{"method", c.method}, {"url", c.url_path.starts_with("/") ? upstream.url(c.url_path) : c.url_path}};
  for (auto it = c.extra.begin(); it != c.extra.end(); ++it) rec[it.key()] = it.value();
  auto r = proxy(rec);
  EXPECT_EQ(r.status, c.status) << r.body;
  EXPECT_THAT(r.body, StartsWith(c.text_start));
  EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  expect_cors(r);
}

// The status tells how far the request came. An unsupported method or bad base64 gives 400, a
// request that gets no answer gives 502, and an answer whose body breaks off gives 500. A relative
// URL and an invalid header name also count as 502, although they can't be sent at all. The method
// is quoted as the caller wrote it: "trace", not "TRACE".
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailureCase{"Head", "HEAD", "/echo", json::object(), 400, "Unsupported method: HEAD"},
        FailureCase{"Options", "OPTIONS", "/echo", json::object(), 400, "Unsupported method: OPTIONS"},
        FailureCase{"LowerCaseQuotedAsSent", "trace", "/echo", json::object(), 400, "Unsupported method: trace"},
        FailureCase{"RelativeUrl", "GET", "api/v1/tasks", json::object(), 502, "Request failed: "},
        FailureCase{"HeaderNameWithSpace", "GET", "/echo", json{{"headers", {{"X Bad", "1"}}}}, 502,
                    "Request failed: "},
        FailureCase{"InvalidBase64", "POST", "/echo",
                    json{{"formData", json::array({{{"name", "f"}, {"blob_base64", "QUJD\nQUJD"}}})}}, 400,
                    "Base64 decode failed: "},
        FailureCase{"Refused", "GET", "http://127.0.0.1:1/", json::object(), 502, "Request failed: connection error"},
        FailureCase{"ResetAfterTheRequest", "GET", "/reset", json::object(), 502, "Request failed: "},
        FailureCase{"BodyCutShort", "GET", "/flaky/x?fail=9&mode=body", json::object(), 500, "Read body failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Proxy, KeyBearingHeadersStayBehindOnARedirectToAnotherOrigin) {
  // A second upstream on its own port. The same address with another port is already another
  // origin.
  Upstream other;
  json rec = record("/redirect?to=" + other.url("/echo"));
  rec["headers"] = {{"X-Api-Key", "k1"}, {"X-Goog-Api-Key", "k2"}, {"X-Auth-Token", "k3"}, {"X-Keep", "yes"}};
  auto r = proxy(rec);
  // The 200 shows that the proxy follows the redirect itself and doesn't hand the 3xx to the app.
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto got = other.received().at(0);
  for (const char* name : {"X-Api-Key", "X-Goog-Api-Key", "X-Auth-Token"}) EXPECT_FALSE(got.header(name)) << name;
  // An ordinary custom header does cross over, so the proxy drops chosen names and not everything
  // the caller added.
  EXPECT_EQ(got.header("X-Keep"), "yes");
}

// The connection is never used again, so the upstream is told to close it; a caller's own
// Connection header is sent instead, alone.
TEST_F(Proxy, AsksTheUpstreamToCloseUnlessTheCallerSaysOtherwise) {
  // Each pair holds the caller's headers and the Connection values the upstream must see. The last
  // two differ only in the case of the name, and both must replace the default and not join it.
  const std::vector<std::pair<json, std::vector<std::string>>> cases = {
      {json::object(), {"close"}},
      {json{{"Connection", "keep-alive"}}, {"keep-alive"}},
      {json{{"connection", "keep-alive"}}, {"keep-alive"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json rec = record("/echo");
    rec["headers"] = cases[i].first;
    auto r = proxy(rec);
    ASSERT_EQ(r.status, 200u) << r.body;
    // The list of received requests grows by one in each round and is never cleared, so entry i
    // belongs to case i.
    EXPECT_EQ(upstream.received().at(i).header_values("connection"), cases[i].second) << cases[i].first.dump();
  }
}

TEST_F(Proxy, NothingIsSentWhenPreparationFails) {
  json rec = record("/echo", "POST");
  // "QQ" lacks the padding of "QQ==", and that alone makes it invalid.
  rec["formData"] = json::array({{{"name", "f"}, {"blob_base64", "QQ"}}});
  EXPECT_EQ(proxy(rec).status, 400u);
  rec["headers"] = {{"X Bad", "1"}};
  // With the bad part left in, its 400 could hide the failure of the header that is tested next.
  rec.erase("formData");
  EXPECT_EQ(proxy(rec).status, 502u);
  // Counts connections, not requests, so even a connection opened and left unused would fail.
  EXPECT_EQ(upstream.connections(), 0u);
}

TEST_F(Proxy, NoHttpVersionRestrictionEvenForTheFragments) {
  // The upstream takes a pointer to the certificate, which must therefore outlive it. The address
  // is listed in the certificate because the URL names the host by its IP address.
  static auto cert = testing::test_ca().issue({"IP:127.0.0.1"});
  Upstream tls(Upstream::Options{&cert, 1, 0});
  // The host name stands only in the query. Even so both HTTP versions must be offered in the TLS
  // handshake, with h2 first.
  auto r = proxy(json{{"url", tls.url("/echo?h=generativelanguage.googleapis.com")}, {"method", "GET"}});
  EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(tls.received().at(0).alpn_offered, (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(tls.received().at(0).header("user-agent"), std::string(net::kBrowserUserAgent));
}

TEST_F(Proxy, KeepsTheConnectionForTheNextRequest) {
  // One client for all three rounds. With a new connection each time the test would prove nothing.
  Client c(port);
  for (int i = 0; i < 3; ++i) {
    auto r = c.exchange(post(record("/status/200?body=n" + std::to_string(i)).dump()));
    // The text differs in each round, so an answer left over from an earlier request would show.
    EXPECT_EQ(r.body, "n" + std::to_string(i));
    EXPECT_FALSE(r.closed_after);
  }
}

TEST_F(Proxy, ForwardsInParallel) {
  constexpr int kCount = 24;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < kCount; ++i) {
    // i is captured by value, because the loop goes on changing it while the threads run. The rest
    // is shared: good is atomic, and the fixture is only read.
    threads.emplace_back([&, i] {
      auto r = proxy(record("/slow-head?ms=300&i=" + std::to_string(i)));
      if (r.status == 200 && r.body == "slow") ++good;
    });
  }
  auto started = std::chrono::steady_clock::now();
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kCount);
  // One after another, 24 requests of 300 ms would need 7.2 s, so 3 s can be met only when they
  // overlap.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // not one after another
}

// --- slow and idle clients, descriptors -------------------------------------------------------

TEST(ProxySlowClients, PartialHeadsPastTheIdleLimitLeaveTheProxyServing) {
  // This test doesn't use the fixture, because it needs its own idle limit. So it switches the
  // test CA on and off itself.
  testing::trust_test_ca(true);
  shell::Runtime runtime{4, 2};
  Upstream upstream;
  BuiltinProxyOptions options{"127.0.0.1", 0, ""};
  options.idle_limit = std::chrono::milliseconds(200);
  auto port = start_builtin_proxy(runtime.io(), options).value();
  asio::io_context io;
  // The time-outs of many connections fire together, on every thread of the run time.
  for (int round = 0; round < 5; ++round) {
    // The text stops in the middle of the word Origin, so the head can't be completed and the
    // proxy has nothing to judge or answer.
    auto held = testing::partial_heads(
        io, port, "POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrig", 200);
    // Twice the idle limit, so the limit of each held connection has passed before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (auto& s : held) EXPECT_TRUE(testing::closed_by_server(*s));
  }
  // A plain answer and then a forwarded one, to show that both accepting and forwarding survived
  // the five rounds.
  auto health = Client(port).exchange("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  EXPECT_EQ(health.body, "ok");
  const std::string body = json{{"url", upstream.url("/status/200?body=still")}, {"method", "GET"}}.dump();
  auto proxied = Client(port).exchange("POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nOrigin: corvalendix://localhost\r\nContent-Type: application/json\r\n"
                                       "Content-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(proxied.body, "still");
  testing::trust_test_ca(false);
}

TEST(ProxySlowClients, ABodyThatNeverComesIsCutOffAtTheIdleLimit) {
  shell::Runtime runtime{2, 1};
  BuiltinProxyOptions options{"127.0.0.1", 0, ""};
  options.idle_limit = std::chrono::milliseconds(300);
  auto port = start_builtin_proxy(runtime.io(), options).value();
  Client c(port);
  // The head is valid, so the proxy goes on to wait for the body. It gets 3 of the 50 announced
  // bytes.
  c.write("POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
          "\r\nOrigin: corvalendix://localhost\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n{\"u");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(c.read(), std::runtime_error);  // closed without an answer
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(DescriptorLimit, TheSoftLimitIsRaisedToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The limit must lie well above the 256 set below. Otherwise raising the soft limit would change
  // little or nothing.
  if (limit.rlim_max < 512) GTEST_SKIP() << "hard limit too low to lower the soft one";
  // Only the soft limit is lowered. An ordinary process can't raise a hard limit again, and later
  // tests in this process would be stuck with it.
  limit.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_TRUE(net::raise_descriptor_limit().has_value());
  rlimit after{};
  ::getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, after.rlim_max);
}

// The proxy runs in a child process whose soft limit is far below the number of clients: the
// requests it accepts still get their upstream, the others wait their turn.
TEST(DescriptorLimit, AThousandConcurrentRequestsAreAllAnswered) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The parent holds 1000 client sockets and also the upstream's side of the forwarded
  // connections.
  if (limit.rlim_max < 4096) GTEST_SKIP() << "hard limit below the clients' needs";
  // One pipe brings the port from the child, the other later tells the child to end.
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  // A fork copies only the calling thread. A lock held by any other thread would stay locked in
  // the child for good.
  pid_t child = ::fork();  // before any thread of this test exists
  if (child == 0) {
    rlimit low = limit;
    low.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &low);
    shell::Runtime runtime{4, 1};
    auto started = start_builtin_proxy(runtime.io(), BuiltinProxyOptions{"127.0.0.1", 0, ""});
    // A failed start is reported as port 0. The parent's check catches it, where a missing message
    // would leave the parent waiting in read.
    std::uint16_t p = started.value_or(0);
    (void)!::write(to_parent[1], &p, sizeof p);
    // The child waits here, serving from its own threads, until the parent writes a byte. It then
    // leaves by _exit, so the test framework doesn't go on with the remaining tests in a second
    // process.
    char c;
    (void)!::read(to_child[0], &c, 1);
    ::_exit(0);
  }
  std::uint16_t port = 0;
  ASSERT_EQ(::read(to_parent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ASSERT_NE(port, 0);
  // Limits are separate after the fork, so this helps the clients and leaves the child at 256.
  ASSERT_TRUE(net::raise_descriptor_limit().has_value());

  // Created after the fork, because it brings threads of its own.
  Upstream upstream(Upstream::Options{nullptr, 4, 0});
  constexpr int kClients = 1000;
  std::atomic<int> answered{0};
  // Counts equal outcomes together, so a thousand failures of one kind give one line in the
  // report.
  std::map<std::string, int> failures;
  std::mutex failures_mutex;
  asio::io_context io;
  const std::string body = json{{"url", upstream.url("/status/200?body=fine")}, {"method", "GET"}}.dump();
  // All clients send this one string. The buffers only refer to it, so it must live until the loop
  // below has ended.
  const std::string request = "POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nOrigin: corvalendix://localhost\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < kClients; ++i) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // Stays empty on success. Anything else is the status with its text, or the message of
          // the exception.
          std::string outcome;
          try {
            tcp::socket s(io);
            co_await s.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
            co_await asio::async_write(s, asio::buffer(request), asio::use_awaitable);
            boost::beast::flat_buffer buffer;
            http::response<http::string_body> res;
            co_await http::async_read(s, buffer, res, asio::use_awaitable);
            if (res.result_int() == 200 && res.body() == "fine")
              ++answered;
            else
              outcome = std::to_string(res.result_int()) + " " + res.body();
          } catch (const std::exception& e) {
            outcome = e.what();
          }
          if (!outcome.empty()) {
            std::lock_guard lock(failures_mutex);
            ++failures[outcome];
          }
        },
        asio::detached);
  }
  // Returns as soon as the last client is done, or after 60 s. A client still waiting then leaves
  // no entry in failures and shows only as a gap in the answered count.
  io.run_for(std::chrono::seconds(60));
  (void)!::write(to_child[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(answered.load(), kClients);
  for (const auto& [what, n] : failures) ADD_FAILURE() << n << " x " << what;
}

// --- logging --------------------------------------------------------------------------------

TEST(ProxyLog, OnlyTheListeningLineWhileServing) {
  // Created before the proxy starts, as the one expected line is written during the start.
  testing::LogCapture log("proxy-listening");
  shell::Runtime runtime{2, 1};
  Upstream upstream;
  auto started = start_builtin_proxy(runtime.io(), BuiltinProxyOptions{"127.0.0.1", 0, ""});
  auto port = started.value();
  Client(port).exchange("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  Client(port).exchange("GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  // Even a 500 from the upstream is relayed without a line in the log, as is the 404 before it.
  const std::string body = json{{"url", upstream.url("/status/500")}, {"method", "GET"}}.dump();
  Client(port).exchange("POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nOrigin: corvalendix://localhost\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  // Only the end is compared, so whatever the logger puts in front of the message doesn't matter.
  EXPECT_THAT(lines[0],
              ::testing::EndsWith("[app_lib::builtin_proxy][INFO] [builtin_proxy] Listening on http://127.0.0.1:" +
                                  std::to_string(port)));
}

TEST(ProxyLog, APortHeldByAnotherProcessGivesTheOneErrorLine) {
  testing::LogCapture log("proxy-bind-error");
  // Another process holds the port: here a listening socket of a child process.
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  pid_t child = ::fork();
  if (child == 0) {
    asio::io_context io;
    // Binds and listens at once, so the port is really taken before its number is sent to the
    // parent.
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    std::uint16_t p = a.local_endpoint().port();
    (void)!::write(to_parent[1], &p, sizeof p);
    char c;
    (void)!::read(to_child[0], &c, 1);  // until the parent is done
    ::_exit(0);
  }
  std::uint16_t held = 0;
  ASSERT_EQ(::read(to_parent[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));

  shell::Runtime runtime{2, 1};
  // The result is known when this returns, so the child can be released before the checks. A check
  // that ended the test earlier would leave the child waiting: it holds a copy of the pipe's
  // writing end and would never see the end of the input.
  auto started = start_builtin_proxy(runtime.io(), BuiltinProxyOptions{"127.0.0.1", held, ""});
  (void)!::write(to_child[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  ASSERT_FALSE(started.has_value());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_THAT(lines[0],
              ::testing::EndsWith(
                  "[app_lib::builtin_proxy][ERROR] [builtin_proxy] Server error: bind: Address already in use"));
  // The run time (and so the application) carries on.
  std::promise<int> p;
  runtime.spawn([&] { p.set_value(7); });
  EXPECT_EQ(p.get_future().get(), 7);
}

TEST(ProxyLog, APortBusyForAMomentIsWaitedOut) {
  testing::LogCapture log("proxy-busy-port");
  shell::Runtime runtime{2, 1};
  asio::io_context io;
  // Held by pointer so that the port can be given up in the middle of the test.
  auto holder = std::make_unique<tcp::acceptor>(io, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t held = holder->local_endpoint().port();
  // The callback reports through this promise, and the test waits for it on its own thread.
  std::promise<Result<std::uint16_t>> got;
  start_builtin_proxy_when_free(runtime.io(), BuiltinProxyOptions{"127.0.0.1", held, ""}, std::chrono::seconds(20),
                                [&](Result<std::uint16_t> r) { got.set_value(std::move(r)); });
  // Long enough for more than one attempt to fail, so the silence checked next covers the retries
  // as well.
  std::this_thread::sleep_for(kBusyPortRetry * 3);
  EXPECT_TRUE(log.lines().empty()) << log.text();  // nothing said while it waits
  holder.reset();
  auto started = got.get_future().get();
  ASSERT_TRUE(started.has_value()) << started.error().message;
  // The proxy keeps to the port it was asked for and doesn't move to another one.
  EXPECT_EQ(*started, held);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_THAT(lines[0], ::testing::EndsWith("[builtin_proxy] Listening on http://127.0.0.1:" + std::to_string(held)));
}

TEST(ProxyLog, APortStillBusyAtTheEndOfTheWaitGivesTheOneErrorLine) {
  testing::LogCapture log("proxy-busy-port-end");
  shell::Runtime runtime{2, 1};
  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint{asio::ip::make_address("127.0.0.1"), 0});
  std::promise<Result<std::uint16_t>> got;
  // The holder keeps its port to the end, and the wait covers two retry intervals. The callback
  // must still come, this time with the error.
  start_builtin_proxy_when_free(runtime.io(), BuiltinProxyOptions{"127.0.0.1", holder.local_endpoint().port(), ""},
                                kBusyPortRetry * 2, [&](Result<std::uint16_t> r) { got.set_value(std::move(r)); });
  auto started = got.get_future().get();
  ASSERT_FALSE(started.has_value());
  // The caller gets the system's error number and can tell a busy port from other failures.
  EXPECT_EQ(started.error().code, EADDRINUSE);
  auto lines = log.lines();
  // The attempt was repeated, but only the final failure is logged.
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_THAT(lines[0], ::testing::EndsWith("[builtin_proxy] Server error: bind: Address already in use"));
}

// The other tests let the system choose the port, so only this one would notice a changed default.
TEST(ProxyConstants, TheFixedValues) {
  EXPECT_EQ(kBuiltinProxyPort, 41600);
  EXPECT_EQ(kBuiltinProxyTotalTimeoutSecs, 120u);
}

}  // namespace

}  // namespace corvalendix
