// Outgoing request preparation and what the transfer does with a prepared request:
// methods, header rules, multipart bodies, strict Base64, HTTP/1-only, redirects, time-outs,
// TLS, and the character-set decoding of bodies.
#include "net/outgoing_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "net/charset.hpp"
#include "net/http_status.hpp"
#include "net_test_support.hpp"

namespace corvalendix {

namespace {

using net::OutgoingRequestInput;
using net::PreparedRequest;
using net::Response;
using net::send_failure_text;
using ::testing::HasSubstr;
using testing::send_and_wait;
using ::testing::StartsWith;
using testing::Upstream;

OutgoingRequestInput input(std::string url, std::string method = "GET") {
  OutgoingRequestInput in;
  in.url = std::move(url);
  in.method = std::move(method);
  in.total_timeout_secs = 30;
  return in;
}

PreparedRequest prepared(OutgoingRequestInput in) {
  auto r = net::prepare_outgoing_request(std::move(in));
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

std::string prepare_error(OutgoingRequestInput in) {
  auto r = net::prepare_outgoing_request(std::move(in));
  return r ? "" : r.error().message;
}

std::vector<std::string> header_values(const net::HeaderList& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (n == name) out.push_back(v);
  return out;
}

FormDataPart text_part(std::string name, std::string value) { return {std::move(name), std::move(value), {}, {}}; }
FormDataPart file_part(std::string name, std::string b64, std::optional<std::string> filename) {
  return {std::move(name), {}, std::move(b64), std::move(filename)};
}

// --- methods --------------------------------------------------------------------------------

struct MethodCase {
  const char* name;
  const char* sent;
  const char* expected;  // the method that goes out, or empty when refused
};

class Methods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(Methods, UpperCasedOrRefusedQuotedAsSent) {
  const auto& c = GetParam();
  auto r = net::prepare_outgoing_request(input("http://127.0.0.1:9/", c.sent));
  if (*c.expected) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->method, c.expected);
  } else {
    ASSERT_FALSE(r);
    const auto& f = r.error();
    EXPECT_EQ(f.kind, ErrorKind::InvalidInput);
    EXPECT_EQ(f.message, std::string("Unsupported method: ") + c.sent);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Methods,
    ::testing::Values(MethodCase{"Get", "GET", "GET"}, MethodCase{"LowerGet", "get", "GET"},
                      MethodCase{"LowerPatch", "patch", "PATCH"}, MethodCase{"MixedPost", "pOsT", "POST"},
                      MethodCase{"Put", "put", "PUT"}, MethodCase{"Delete", "delete", "DELETE"},
                      MethodCase{"LongSUpperCasesToPost", "po\xC5\xBFt", "POST"}, MethodCase{"Head", "HEAD", ""},
                      MethodCase{"Options", "OPTIONS", ""}, MethodCase{"LowerHeadQuotedLower", "head", ""},
                      MethodCase{"LowerOptions", "options", ""}, MethodCase{"TrailingBlank", "post ", ""},
                      MethodCase{"Empty", "", ""}, MethodCase{"Connect", "CONNECT", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prepare, MethodIsCheckedBeforeTheBase64OfTheParts) {
  auto in = input("http://127.0.0.1:9/", "HEAD");
  in.form_data = std::vector<FormDataPart>{file_part("f", "not base64!", {})};
  EXPECT_EQ(prepare_error(std::move(in)), "Unsupported method: HEAD");
}

// --- header rules ---------------------------------------------------------------------------

TEST(Prepare, HttpsDropsOriginAndRefererInAnyCaseKeepsAcceptAndAddsTheBrowserAgent) {
  auto in = input("https://example.invalid/x");
  in.headers = {{"Origin", "corvalendix://localhost"}, {"REFERER", "x"}, {"referer", "y"}, {"Accept", "text/plain"}};
  auto p = prepared(std::move(in));
  EXPECT_THAT(p.headers, ::testing::UnorderedElementsAre(
                             std::pair<std::string, std::string>{"Accept", "text/plain"},
                             std::pair<std::string, std::string>{"User-Agent", std::string(net::kBrowserUserAgent)}));
  EXPECT_EQ(net::kBrowserUserAgent.size(), 68u);
}

TEST(Prepare, HttpsKeepsTheCallersUserAgentInAnyCase) {
  auto in = input("https://example.invalid/x");
  in.headers = {{"user-agent", "mine/1.0"}};
  auto p = prepared(std::move(in));
  EXPECT_THAT(p.headers, ::testing::ElementsAre(std::pair<std::string, std::string>{"user-agent", "mine/1.0"}));
}

TEST(Prepare, HttpAndCapitalSchemesAreUntouched) {
  for (const char* url : {"http://127.0.0.1:9/x", "HTTPS://example.invalid/x"}) {
    auto in = input(url);
    in.headers = {{"Origin", "o"}, {"Referer", "r"}};
    auto p = prepared(std::move(in));
    EXPECT_EQ(p.headers.size(), 2u) << url;
    EXPECT_TRUE(header_values(p.headers, "User-Agent").empty()) << url;
  }
}

TEST(Prepare, FormDropsOnlyTheLowerCaseContentType) {
  auto in = input("http://127.0.0.1:9/", "POST");
  in.headers = {{"content-type", "application/json"}};
  in.form_data = std::vector<FormDataPart>{text_part("a", "1")};
  auto p = prepared(std::move(in));
  EXPECT_TRUE(header_values(p.headers, "content-type").empty());
  ASSERT_EQ(header_values(p.headers, "Content-Type").size(), 1u);
  EXPECT_THAT(header_values(p.headers, "Content-Type")[0], StartsWith("multipart/form-data; boundary="));

  auto in2 = input("http://127.0.0.1:9/", "POST");
  in2.headers = {{"Content-Type", "application/json"}};
  in2.form_data = std::vector<FormDataPart>{text_part("a", "1")};
  auto p2 = prepared(std::move(in2));
  auto types = header_values(p2.headers, "Content-Type");
  ASSERT_EQ(types.size(), 2u);  // the caller's, next to the multipart one
  EXPECT_EQ(types[0], "application/json");
  EXPECT_THAT(types[1], StartsWith("multipart/form-data; boundary="));
}

TEST(Prepare, AnEmptyFormSendsTheBodyAndKeepsContentType) {
  auto in = input("http://127.0.0.1:9/", "POST");
  in.headers = {{"content-type", "text/plain"}};
  in.body = "hello";
  in.form_data = std::vector<FormDataPart>{};
  auto p = prepared(std::move(in));
  EXPECT_EQ(header_values(p.headers, "content-type"), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(p.body, "hello");
}

TEST(Prepare, ThreePartsGiveATextFieldAndAFilePartAndSkipTheThird) {
  auto in = input("http://127.0.0.1:9/", "POST");
  in.body = "ignored";
  in.form_data = std::vector<FormDataPart>{text_part("prompt", "a cat"), file_part("image", "AAEC/w==", "cat.png"),
                                           FormDataPart{"empty", {}, {}, {}}};
  auto p = prepared(std::move(in));
  auto type = header_values(p.headers, "Content-Type").at(0);
  const std::string boundary = type.substr(type.find("boundary=") + 9);
  const std::string expected = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\na cat\r\n"
                               "--" +
                               boundary +
                               "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"cat.png\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n" +
                               std::string("\x00\x01\x02\xff", 4) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(*p.body, expected);
}

TEST(Prepare, ValueWinsOverBase64AndAFileWithoutNameHasNoFilename) {
  auto in = input("http://127.0.0.1:9/", "POST");
  in.form_data = std::vector<FormDataPart>{FormDataPart{"t", "text", "!!!", {}}, file_part("f", "", {})};
  auto p = prepared(std::move(in));
  EXPECT_THAT(*p.body, HasSubstr("name=\"t\"\r\n\r\ntext\r\n"));
  EXPECT_THAT(*p.body, HasSubstr("name=\"f\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n"));
}

TEST(Prepare, AllPartsSkippedSendsAnEmptyForm) {
  auto in = input("http://127.0.0.1:9/", "POST");
  in.form_data = std::vector<FormDataPart>{FormDataPart{"x", {}, {}, {}}};
  auto p = prepared(std::move(in));
  auto type = header_values(p.headers, "Content-Type").at(0);
  EXPECT_EQ(*p.body, "--" + type.substr(type.find("boundary=") + 9) + "--\r\n");
}

struct Base64Case {
  const char* name;
  const char* text;
  bool ok;
};

class StrictBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(StrictBase64, DecodesOnlyCanonicalStandardText) {
  const auto& c = GetParam();
  auto in = input("http://127.0.0.1:9/", "POST");
  in.form_data = std::vector<FormDataPart>{file_part("f", c.text, "f.bin")};
  auto err = prepare_error(std::move(in));
  if (c.ok)
    EXPECT_EQ(err, "");
  else
    EXPECT_THAT(err, StartsWith("Base64 decode failed: "));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrictBase64,
    ::testing::Values(Base64Case{"Padded", "QUJD", true}, Base64Case{"OnePad", "QUI=", true},
                      Base64Case{"TwoPads", "QQ==", true}, Base64Case{"Empty", "", true},
                      Base64Case{"MissingPadding", "QQ", false}, Base64Case{"LineBreak", "QUJD\nQUJD", false},
                      Base64Case{"DataUrlPrefix", "data:image/png;base64,QUJD", false},
                      Base64Case{"UrlSafeAlphabet", "-_-_", false}, Base64Case{"Blank", "QU JD", false},
                      Base64Case{"TrailingBits", "QR==", false}, Base64Case{"PaddingInside", "QQ==QQ==", false},
                      Base64Case{"LengthOneOverFour", "QUJDR", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prepare, Http1OnlyForTheFragmentsWhereTheCallerAsks) {
  const std::string url = "http://127.0.0.1:9/v1?upstream=generativelanguage.googleapis.com";
  auto in = input(url);
  in.use_http1_rule = true;
  EXPECT_TRUE(prepared(in).http1_only);
  in.use_http1_rule = false;
  EXPECT_FALSE(prepared(in).http1_only);
  auto other = input("http://127.0.0.1:9/v1");
  other.use_http1_rule = true;
  EXPECT_FALSE(prepared(other).http1_only);
  for (auto f : net::kHttp1OnlyHostFragments) EXPECT_TRUE(net::has_http1_only_fragment("https://a." + std::string(f)));
  EXPECT_FALSE(net::has_http1_only_fragment("https://GENERATIVELANGUAGE.googleapis.com"));
}

TEST(Prepare, RemoveContentTypeGivesTheEntryBack) {
  net::HeaderMap h{{"content-type", "a"}, {"Content-Type", "b"}};
  auto removed = net::remove_content_type(h);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->second, "a");
  EXPECT_EQ(h.size(), 1u);
  EXPECT_FALSE(net::remove_content_type(h));
}

TEST(LoggableUrl, KeepsSchemeHostPortAndPathOnly) {
  EXPECT_EQ(net::loggable_url("https://user:secret@api.example.com:8443/v1/models?key=SECRET#frag"),
            "https://api.example.com:8443/v1/models");
  EXPECT_EQ(net::loggable_url("http://127.0.0.1/x?a=1"), "http://127.0.0.1/x");
  EXPECT_EQ(net::loggable_url("/relative?key=1"), "<unparsable URL>");
}

// --- status phrases and character sets ------------------------------------------------------

TEST(StatusText, StandardPhrasesOrUnknown) {
  EXPECT_EQ(net::status_line_text(404), "404 Not Found");
  EXPECT_EQ(net::status_line_text(502), "502 Bad Gateway");
  EXPECT_EQ(net::status_line_text(500), "500 Internal Server Error");
  EXPECT_EQ(net::status_line_text(599), "599 <unknown status code>");
}

struct CharsetCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> content_type;
  std::string text;
};

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, DecodeAsTheEncodingStandardDoes) {
  const auto& c = GetParam();
  EXPECT_EQ(net::decode_body_text(c.bytes, c.content_type), c.text);
}

const std::string kGbk = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kZh = "中文";

INSTANTIATE_TEST_SUITE_P(
    Table, Charsets,
    ::testing::Values(
        CharsetCase{"Gbk", kGbk, "text/plain; charset=GBK", kZh},
        CharsetCase{"Gb2312LabelIsGbk", kGbk, "text/html; charset=gb2312", kZh},
        CharsetCase{"QuotedLabel", kGbk, "text/html; charset=\"gbk\"", kZh},
        CharsetCase{"NoCharsetIsUtf8", kZh, "text/plain", kZh},
        CharsetCase{"NoContentTypeIsUtf8", kZh, std::nullopt, kZh},
        CharsetCase{"UnknownLabelIsUtf8", kZh, "text/plain; charset=klingon", kZh},
        CharsetCase{"UnparsableIsUtf8", kZh, "not a media type; charset=gbk", kZh},
        CharsetCase{"Utf8BomDropped", "\xEF\xBB\xBF" + kZh, "text/plain", kZh},
        CharsetCase{"BomWinsOverLabel", "\xEF\xBB\xBF" + kZh, "text/plain; charset=gbk", kZh},
        CharsetCase{"Utf16LeBom", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "text/plain; charset=gbk", kZh},
        CharsetCase{"Utf16BeBom", std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), "text/plain", kZh},
        CharsetCase{"Utf16Label", std::string("\x2D\x4E\x87\x65", 4), "text/plain; charset=utf-16", kZh},
        CharsetCase{"InvalidUtf8Replaced", "ok \xFF end", "text/plain", "ok \xEF\xBF\xBD end"},
        CharsetCase{"TruncatedSequenceReplacedOnce", "a\xE4\xB8", std::nullopt, "a\xEF\xBF\xBD"},
        CharsetCase{"SurrogateReplacedPerByte", "\xED\xA0\x80", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        CharsetCase{"Latin1IsWindows1252", "caf\xE9 \x80", "text/html; charset=ISO-8859-1", "café €"},
        CharsetCase{"Windows1252UnmappedIsC1", "\x81", "text/plain; charset=windows-1252", "\xC2\x81"},
        CharsetCase{"GbkEuroByte", "\x80", "text/plain; charset=gbk", "€"},
        CharsetCase{"GbkBadByteReplaced",
                    "a\xFF"
                    "b",
                    "text/plain; charset=gbk",
                    "a\xEF\xBF\xBD"
                    "b"},
        CharsetCase{"ShiftJis", "\x82\xA0", "text/plain; charset=shift_jis", "あ"},
        CharsetCase{"EucKr", "\xB0\xA1", "text/plain; charset=euc-kr", "가"},
        CharsetCase{"Big5", "\xA4\xA4", "text/plain; charset=big5", "中"},
        CharsetCase{"Koi8R", "\xC1", "text/plain; charset=koi8-r", "а"},
        CharsetCase{"XUserDefined", "a\x80", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80"},
        CharsetCase{"ReplacementEncoding", "abc", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
        CharsetCase{"BinaryGetsReplacements", std::string("\x89PNG\r\n", 6), "image/png", "\xEF\xBF\xBDPNG\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Charsets, LabelsAreMatchedWithoutCaseAndBlanks) {
  EXPECT_EQ(net::encoding_for_label(" GBK "), "gbk");
  EXPECT_EQ(net::encoding_for_label("Latin1"), "windows-1252");
  EXPECT_EQ(net::encoding_for_label("utf-7"), std::nullopt);
}

// --- sending --------------------------------------------------------------------------------

class Send : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::trust_test_ca(true); }
  static void TearDownTestSuite() { testing::trust_test_ca(false); }

  net::SendResult send(OutgoingRequestInput in) { return send_and_wait(runtime.io(), std::move(in)); }
  static Response ok(const net::SendResult& r) {
    if (!r) throw std::runtime_error("failed: " + send_failure_text(r.error()));
    return *r;
  }
  static Error failed(const net::SendResult& r) {
    if (r) throw std::runtime_error("answered " + std::to_string(r->status));
    return r.error();
  }

  shell::Runtime runtime{4, 2};
  Upstream upstream;
};

TEST_F(Send, GetCarriesTheHeadersAsGivenAndNothingOfItsOwnButAccept) {
  auto in = input(upstream.url("/echo?key=1"), "get");
  in.headers = {{"X-One", "1"}, {"x-one", "2"}, {"Origin", "corvalendix://localhost"}, {"X-Empty", ""}};
  auto r = ok(send(in));
  EXPECT_EQ(r.status, 200);
  auto got = upstream.received().at(0);
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.target, "/echo?key=1");
  EXPECT_EQ(got.header_values("x-one"), (std::vector<std::string>{"1", "2"}));  // both spellings go out
  EXPECT_EQ(got.header("Origin"), "corvalendix://localhost");                   // http keeps Origin
  EXPECT_EQ(got.header("X-Empty"), "");
  EXPECT_EQ(got.header("User-Agent"), std::nullopt);
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header("Expect"), std::nullopt);
  EXPECT_EQ(got.header("Accept-Encoding"), std::nullopt);  // nothing to decompress
}

TEST_F(Send, BodiesGoOutByteForByteWithoutAContentTypeOfTheirOwn) {
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE", "GET"}) {
    upstream.clear_received();
    auto in = input(upstream.url("/echo"), method);
    in.body = std::string("{\"a\":\"中\"}\x01", 13);
    ok(send(in));
    auto got = upstream.received().at(0);
    EXPECT_EQ(got.method, method);
    EXPECT_EQ(got.body, *in.body) << method;
    EXPECT_EQ(got.header("Content-Type"), std::nullopt) << method;
    EXPECT_EQ(got.header("Content-Length"), std::to_string(in.body->size())) << method;
  }
}

TEST_F(Send, ALargeBodyNeedsNoContinue) {
  auto in = input(upstream.url("/echo"), "POST");
  in.body = std::string(3 << 20, 'x');
  in.headers = {{"Content-Type", "application/octet-stream"}};
  ok(send(in));
  // libcurl would otherwise ask "Expect: 100-continue" and wait up to a second for it.
  EXPECT_EQ(upstream.received().at(0).header("Expect"), std::nullopt);
  EXPECT_EQ(upstream.received().at(0).body.size(), in.body->size());
}

TEST_F(Send, MultipartArrivesAsBuilt) {
  auto in = input(upstream.url("/echo"), "POST");
  in.headers = {{"Content-Type", "application/json"}};
  in.form_data = std::vector<FormDataPart>{text_part("prompt", "一只猫"), file_part("image", "iVBORw0KGgo=", "猫.png")};
  auto p = prepared(in);
  auto expected_body = *p.body;
  ok(send(in));
  auto got = upstream.received().at(0);
  auto types = got.header_values("Content-Type");
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0], "application/json");
  EXPECT_THAT(types[1], StartsWith("multipart/form-data; boundary="));
  const std::string boundary = types[1].substr(types[1].find("boundary=") + 9);
  EXPECT_THAT(got.body, HasSubstr("name=\"prompt\"\r\n\r\n一只猫\r\n"));
  EXPECT_THAT(got.body,
              HasSubstr("filename=\"猫.png\"\r\nContent-Type: application/octet-stream\r\n\r\n\x89PNG\r\n\x1A\n"));
  EXPECT_TRUE(got.body.ends_with("--" + boundary + "--\r\n"));
  EXPECT_EQ(got.body.size(), expected_body.size());
}

TEST_F(Send, RedirectsAreFollowedUpToTen) {
  auto r = ok(send(input(upstream.url("/chain/10"))));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "chain end");
  EXPECT_EQ(upstream.received_count(), 11u);

  upstream.clear_received();
  auto f = failed(send(input(upstream.url("/chain/11"))));
  EXPECT_EQ(f.kind, ErrorKind::Network);
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: too many redirects"));
}

TEST_F(Send, SeeOtherTurnsAPostIntoABodylessGetAndTemporaryKeepsIt) {
  auto in = input(upstream.url("/redirect?code=303&to=/echo"), "POST");
  in.body = "payload";
  in.headers = {{"Content-Type", "text/plain"}};
  ok(send(in));
  auto got = upstream.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(got[1].header("Content-Type"), std::nullopt);

  upstream.clear_received();
  in.url = upstream.url("/redirect?code=307&to=/echo");
  ok(send(in));
  got = upstream.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, "POST");
  EXPECT_EQ(got[1].body, "payload");
}

TEST_F(Send, CredentialsDoNotFollowARedirectToAnotherHost) {
  Upstream other;
  auto in = input(upstream.url("/redirect?to=" + other.url("/echo")));
  const std::vector<std::string> credentials = {"Authorization",  "Cookie",       "X-Api-Key",    "api-key",
                                                "X-Goog-Api-Key", "X-AUTH-TOKEN", "X-Session-Id", "Client-Secret"};
  in.headers = {{"X-Keep", "yes"}, {"Accept", "*/*"}};
  for (const auto& name : credentials) in.headers[name] = "secret";
  ok(send(in));
  auto got = other.received().at(0);
  for (const auto& name : credentials) EXPECT_EQ(got.header(name), std::nullopt) << name;
  EXPECT_EQ(got.header("X-Keep"), "yes");
  EXPECT_EQ(got.header("Accept"), "*/*");
  // The same host keeps them.
  upstream.clear_received();
  in.url = upstream.url("/redirect?to=/echo");
  ok(send(in));
  EXPECT_EQ(upstream.received().at(1).header("Authorization"), "secret");
}

TEST(CredentialHeaders, AreKnownByTheirNames) {
  for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "cookie2", "X-Api-Key", "x-goog-api-key",
                           "X-Auth-Token", "X-Amz-Security-Token", "X-Client-SECRET", "Session", "X-Password"})
    EXPECT_TRUE(net::header_carries_credential(name)) << name;
  for (const char* name : {"Accept", "Content-Type", "X-DashScope-Async", "User-Agent", "Referer"})
    EXPECT_FALSE(net::header_carries_credential(name)) << name;
}

TEST_F(Send, OnlyHttpAndHttpsAlsoAfterRedirects) {
  auto f = failed(send(input(upstream.url("/redirect?to=file:///etc/passwd"))));
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: redirect to a URL whose scheme \"file\""));
  f = failed(send(input("ftp://127.0.0.1:" + std::to_string(upstream.port()) + "/")));
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: invalid URL"));
  EXPECT_EQ(upstream.connections(), 1u);  // only the first request reached it
}

TEST_F(Send, RelativeUrlAndBadHeadersFailBeforeAnythingIsSent) {
  EXPECT_THAT(send_failure_text(failed(send(input("/api/v1/tasks")))), StartsWith("Request failed: invalid URL"));
  auto in = input(upstream.url("/echo"));
  in.headers = {{"Bad Name", "v"}};
  EXPECT_THAT(send_failure_text(failed(send(in))), StartsWith("Request failed: invalid HTTP header name"));
  in.headers = {{"X-Split", "a\r\nInjected: 1"}};
  EXPECT_THAT(send_failure_text(failed(send(in))), StartsWith("Request failed: invalid HTTP header value"));
  EXPECT_EQ(upstream.connections(), 0u);
}

TEST_F(Send, TimeOutBeforeTheHeadIsARequestFailureAndInTheBodyAReadFailure) {
  auto in = input(upstream.url("/slow-head?ms=3000"));
  in.total_timeout_secs = 1;
  auto f = failed(send(in));
  EXPECT_EQ(f.kind, ErrorKind::Network);
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: timeout: "));

  in.url = upstream.url("/stall-body?ms=3000");
  f = failed(send(in));
  EXPECT_EQ(f.kind, ErrorKind::Upstream);
  EXPECT_THAT(send_failure_text(f), StartsWith("Read body failed: timeout: "));
}

TEST_F(Send, ZeroSecondsTimesOutAtOnce) {
  auto in = input(upstream.url("/slow-head?ms=500"));
  in.total_timeout_secs = 0;
  EXPECT_THAT(send_failure_text(failed(send(in))), HasSubstr("timeout"));
}

TEST_F(Send, ConnectionFailuresAreNamed) {
  EXPECT_THAT(send_failure_text(failed(send(input(upstream.url("/reset"))))), HasSubstr("Connection reset"));
  EXPECT_THAT(send_failure_text(failed(send(input(upstream.url("/close"))))),
              StartsWith("Request failed: connection closed before message completed"));
  auto cut = failed(send(input(upstream.url("/flaky/cut?fail=1&mode=body"))));
  EXPECT_EQ(cut.kind, ErrorKind::Upstream);
  boost::asio::io_context probe;
  boost::asio::ip::tcp::acceptor a(probe, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = a.local_endpoint().port();
  a.close();
  EXPECT_THAT(send_failure_text(failed(send(input("http://127.0.0.1:" + std::to_string(port) + "/")))),
              StartsWith("Request failed: connection error: "));
}

TEST_F(Send, ManyAtOnce) {
  constexpr int kCount = 64;
  std::vector<testing::Waiter<net::SendResult>> waiters(kCount);
  for (int i = 0; i < kCount; ++i) {
    auto in = input(upstream.url("/size/" + std::to_string(1000 + i)));
    net::send_outgoing_request(runtime.io(), prepared(std::move(in)), waiters[i].callback());
  }
  for (int i = 0; i < kCount; ++i) {
    auto r = ok(waiters[i].get());
    EXPECT_EQ(r.body.size(), 1000u + i);
  }
  EXPECT_EQ(upstream.connections(), static_cast<std::size_t>(kCount));  // no connection is reused
}

TEST_F(Send, ResponseHeadersAndTextOfTheFinalResponse) {
  auto r = ok(send(input(upstream.url("/charset/gbk"))));
  EXPECT_EQ(r.content_type(), "text/plain; charset=GBK");
  EXPECT_EQ(r.text(), "中文测试：你好，世界");
}

class SendTls : public Send {
 protected:
  static const testing::ServerCertificate& cert() {
    static auto c = testing::test_ca().issue({"IP:127.0.0.1", "DNS:localhost"});
    return c;
  }
  Upstream tls{Upstream::Options{&cert(), 2, 0}};
};

TEST_F(SendTls, VerifiedAgainstTheTrustedCaWithTheBrowserAgent) {
  auto in = input(tls.url("/echo"));
  in.headers = {{"Origin", "corvalendix://localhost"}};
  auto r = ok(send(in));
  EXPECT_EQ(r.status, 200);
  auto got = tls.received().at(0);
  EXPECT_TRUE(got.tls);
  EXPECT_EQ(got.header("User-Agent"), std::string(net::kBrowserUserAgent));
  EXPECT_EQ(got.header("Origin"), std::nullopt);
  EXPECT_EQ(got.alpn_offered, (std::vector<std::string>{"h2", "http/1.1"}));
}

TEST_F(SendTls, Http1OnlyOffersNoHttp2) {
  auto in = input(tls.url("/echo?via=zhonglian"));
  in.use_http1_rule = true;
  ok(send(in));
  EXPECT_EQ(tls.received().at(0).alpn_offered, (std::vector<std::string>{"http/1.1"}));
}

TEST_F(SendTls, UntrustedOrMisnamedCertificatesAreRefused) {
  testing::trust_test_ca(false);
  auto f = failed(send(input(tls.url("/echo"))));
  testing::trust_test_ca(true);
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: tls error: "));
  EXPECT_EQ(tls.received_count(), 0u);

  auto wrong_name = testing::test_ca().issue({"DNS:other.invalid"});
  Upstream misnamed(Upstream::Options{&wrong_name, 1, 0});
  f = failed(send(input(misnamed.url("/echo"))));
  EXPECT_THAT(send_failure_text(f), StartsWith("Request failed: tls error: "));
  EXPECT_EQ(misnamed.received_count(), 0u);
}

}  // namespace

}  // namespace corvalendix
