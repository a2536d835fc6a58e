// The download commands against local servers: the bytes as a binary value, the
// error texts and their log lines, the 1 MiB hand-over, URLs logged without credentials, and
// the remote image's two attempts (Referer first) and MIME type.
#include "net/downloads.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "net_test_support.hpp"

namespace corvalendix {

namespace {

using json = nlohmann::json;
using testing::FakeHttp;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReceivedRequest;
using ::testing::StartsWith;
using testing::Upstream;
using testing::Waiter;

// Begins with a full stop and a space because it is joined directly to the end of the routine's
// error text.
constexpr const char* kAdvice = ". Please check your network settings, firewall, or antivirus software.";

// Turns the callback style of the download routines into plain calls that return a result, on a
// run time that lasts for one test.
struct Downloads : ::testing::Test {
  shell::Runtime runtime{2, 2};
  // Bundles the I/O side with a way to move work to the blocking pool. The function holds `this`,
  // so the environment must not outlive the fixture. It is returned by value, which lets a test
  // change a limit in its own copy.
  net::DownloadEnvironment env() {
    return {runtime.io(), [this](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); }};
  }
  // The waiter is a local that the callback refers to; get() keeps it alive until the answer has
  // come.
  Result<json> download(const std::string& url) {
    Waiter<Result<json>> w;
    net::download_file_bypass_cors(env(), url, w.callback());
    return w.get();
  }
  Result<std::string> image(const std::string& url) {
    Waiter<Result<std::string>> w;
    net::fetch_remote_image_base64(env(), url, w.callback());
    return w.get();
  }
};

// Takes any result type, since downloads answer JSON and images answer text.
std::string error_of(const auto& r) { return r ? std::string("(resolved)") : r.error().message; }

// The answer must be JSON's binary type, not an array of numbers. A body without bytes gives an
// empty binary value, not null and not an error.
TEST_F(Downloads, AnswersTheBodyAsBytes) {
  Upstream upstream;
  auto r = download(upstream.url("/bytes?hex=b0b1b2"));
  ASSERT_TRUE(r.has_value()) << error_of(r);
  EXPECT_EQ(r.value(), json::binary({0xb0, 0xb1, 0xb2}));
  r = download(upstream.url("/bytes?hex="));
  EXPECT_EQ(r.value(), json::binary({}));
}

// The limit itself is still allowed: with 1000 set, 1001 bytes fail and exactly 1000 pass.
TEST_F(Downloads, ABodyOverTheMemoryBudgetFailsWithItsLimitNamed) {
  Upstream upstream;
  auto small = env();
  small.max_body_bytes = 1000;
  Waiter<Result<json>> w;
  net::download_file_bypass_cors(small, upstream.url("/size/1001"), w.callback());
  EXPECT_THAT(error_of(w.get()), HasSubstr("the body is larger than 1000 bytes"));
  Waiter<Result<json>> fits;
  net::download_file_bypass_cors(small, upstream.url("/size/1000"), fits.callback());
  auto r = fits.get();
  ASSERT_TRUE(r.has_value()) << error_of(r);
  EXPECT_EQ(r.value().get_binary().size(), 1000u);
}

// Downloads one body of exactly the threshold and one a byte longer, since only the longer one
// counts as large. The first and last byte are checked to show that the hand-over did not cut or
// shift the body.
TEST_F(Downloads, BodiesOverOneMebibyteAreHandedOnFromTheBlockingPool) {
  Upstream upstream;
  testing::LogCapture log("downloads-large");
  for (std::size_t n : {net::kLargeBodyBytes, net::kLargeBodyBytes + 1}) {
    auto r = download(upstream.url("/size/" + std::to_string(n)));
    ASSERT_TRUE(r.has_value()) << error_of(r);
    const auto& a = r.value().get_binary();
    ASSERT_EQ(a.size(), n);
    EXPECT_EQ(a.front(), 'a');
    EXPECT_EQ(a.back(), 'a');
  }
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Downloaded 1048576 bytes (1.00 MB)"));
  EXPECT_THAT(text, Not(HasSubstr("Large file detected (1048576 bytes)")));
  EXPECT_THAT(text, HasSubstr("Large file detected (1048577 bytes)"));
  // 1048577 / 1048576 is 1.00 when rounded to two places, so the exact byte count is needed to
  // tell the two sizes apart in the log.
  EXPECT_THAT(text, HasSubstr("Content-Length: 1048577 bytes (1.00 MB)"));
  EXPECT_THAT(text, HasSubstr("========== Download Complete =========="));
}

// A download that must fail, with the error the caller gets and what the log says about it.
struct FailureCase {
  const char* name;
  std::string path;             // on the upstream, or a whole URL when it holds no leading "/"
  std::string expected_prefix;  // of the routine's error, inside the command's wrapping
  const char* logged;           // a line that must be logged ("" for none)
  bool classified;              // an "Error type" line is logged
};

class DownloadFailures : public Downloads, public ::testing::WithParamInterface<FailureCase> {};

// The logged error is expected without the answer's text, so the prefix is cut at " - ": "HTTP
// error: 404 Not Found - nope" becomes "HTTP error: 404 Not Found". A prefix without that
// separator is used whole, as find() then gives npos and substr() takes everything.
TEST_P(DownloadFailures, AreWrappedWithTheAdvice) {
  Upstream upstream;
  testing::LogCapture log(std::string("downloads-") + GetParam().name);
  const auto& c = GetParam();
  auto r = download(c.path.starts_with("/") ? upstream.url(c.path) : c.path);
  const std::string e = error_of(r);
  EXPECT_THAT(e, StartsWith("Download failed. Standard: " + c.expected_prefix));
  EXPECT_TRUE(e.ends_with(kAdvice)) << e;
  // An error answer's text reaches the caller, not the log.
  EXPECT_THAT(log.text(),
              HasSubstr("Standard config error: " + c.expected_prefix.substr(0, c.expected_prefix.find(" - "))));
  if (*c.logged) {
    EXPECT_THAT(log.text(), HasSubstr(c.logged));
  }
  // Compared both ways, so a type line that appears where none is expected fails as well.
  EXPECT_EQ(log.text().find("Error type: ") != std::string::npos, c.classified) << log.text();
}

// An HTTP error status gets no "Error type" line, and neither does a URL that cannot be fetched or
// a chain of eleven redirects. A refused connection and one reset after the request must be told
// apart, the first as a connection error and the second as a request error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailures,
    ::testing::Values(
        FailureCase{"NotFound", "/status/404?body=nope", "HTTP error: 404 Not Found - nope",
                    "HTTP error 404 Not Found\n", false},
        FailureCase{"ServerError", "/status/500?body=", "HTTP error: 500 Internal Server Error - ", "", false},
        FailureCase{"NotAUrl", "not a url", "Failed to fetch: ", "", false},
        FailureCase{"OtherScheme", "ftp://127.0.0.1/x", "Failed to fetch: ", "", false},
        FailureCase{"ElevenRedirects", "/chain/11", "Failed to fetch: ", "", false},
        FailureCase{"Refused", "http://127.0.0.1:1/x",
                    "Failed to fetch: ", "Error type: Connection error - Failed to connect to server", true},
        FailureCase{"ResetAfterTheRequest", "/reset",
                    "Failed to fetch: ", "Error type: Request error - Problem with the request itself", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The other side of the redirect limit: ten steps still arrive, where the failure case above has
// eleven.
TEST_F(Downloads, TenRedirectsAreFollowed) {
  Upstream upstream;
  auto r = download(upstream.url("/chain/10"));
  ASSERT_TRUE(r.has_value()) << error_of(r);
  EXPECT_EQ(r.value().get_binary().size(), std::string("chain end").size());
}

// The URL carries a user name with a password, a query and a fragment; the log may keep scheme,
// host, port and path. The line breaks in the expected lines show that nothing follows these. The
// download itself ends in a 404, which does not matter here.
TEST_F(Downloads, LogsNoCredentialsOfTheUrl) {
  Upstream upstream;
  testing::LogCapture log("downloads-credentials");
  const std::string host = "127.0.0.1:" + std::to_string(upstream.port());
  download("http://user:pa55word@" + host + "/status/404?token=t0ken#frag");
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("URL: http://" + host + "/status/404\n"));
  EXPECT_THAT(text, HasSubstr("Attempting to resolve host: " + host + "\n"));
  EXPECT_THAT(text, Not(HasSubstr("pa55word")));
  EXPECT_THAT(text, Not(HasSubstr("t0ken")));
}

TEST_F(Downloads, LogsHeaderNamesWithoutValuesAndNoBodyText) {
  Upstream upstream;
  testing::LogCapture log("downloads-headers");
  // Gives a header that occurs twice, so its name must be listed twice, and values to look for in
  // the log.
  download(upstream.url("/headers/set-cookie-twice"));
  // Gives an error answer whose body text must stay out of the log.
  download(upstream.url("/status/403?body=session-s3cret"));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("\"set-cookie\", \"set-cookie\""));
  EXPECT_THAT(text, HasSubstr("HTTP error 403 Forbidden\n"));
  for (const char* hidden : {"a=1", "b=2", "text/plain", "s3cret"}) EXPECT_THAT(text, Not(HasSubstr(hidden)));
}

// --- remote images ------------------------------------------------------------------------

TEST_F(Downloads, ImageComesAsADataUrlFromTheRefererAttempt) {
  // Eight bytes, so the Base64 text has two full groups of three and a rest of two: twelve
  // characters with one "=" at the end. The escape \xE0 stops before the j, which is not a hex
  // digit.
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  // The image is given out only for the exact target together with a Referer that names the host
  // without the server's port; any other request gets 403.
  FakeHttp site([&](const ReceivedRequest& r) -> std::optional<std::string> {
    if (r.target == "/a.JPG?x=1" && r.header("Referer") == "http://127.0.0.1/")
      return FakeHttp::answer(200, jpeg, {{"Content-Type", "application/octet-stream"}});
    return FakeHttp::answer(403, "no");
  });
  auto r = image(site.url("/a.JPG?x=1"));
  ASSERT_TRUE(r.has_value()) << error_of(r);
  // The type follows the URL's .JPG ending in spite of the upper case and the query, and not the
  // Content-Type that the site sent.
  EXPECT_EQ(r.value(), "data:image/jpeg;base64,/9j/4GpwZWc=");
  // A single request shows that the first attempt was enough and no second one followed.
  ASSERT_EQ(site.received().size(), 1u);
  EXPECT_EQ(site.received()[0].header("User-Agent"), std::string(net::kDownloadUserAgent));
}

TEST_F(Downloads, ImageRefusedWithARefererComesFromThePlainAttempt) {
  FakeHttp site([](const ReceivedRequest& r) -> std::optional<std::string> {
    // Refuses whatever carries a Referer, so an answer of 200 can come only from the attempt
    // without one.
    if (r.header("Referer")) return FakeHttp::answer(403, "hotlink");
    return FakeHttp::answer(200, "");
  });
  auto r = image(site.url("/pictures/cat"));
  ASSERT_TRUE(r.has_value()) << error_of(r);
  // The path has no file ending, so the type falls back to PNG; the empty body leaves nothing
  // after the comma.
  EXPECT_EQ(r.value(), "data:image/png;base64,");
  EXPECT_EQ(site.received().size(), 2u);
}

// The caller gets one error under the image command's own prefix, without the network advice that
// the download command adds. A text that is no URL must end in the same form.
TEST_F(Downloads, ImageFailingTwiceAnswersTheSecondAttemptsError) {
  FakeHttp site([](const ReceivedRequest&) -> std::optional<std::string> { return FakeHttp::answer(404, "nope"); });
  auto r = image(site.url("/a.png"));
  EXPECT_EQ(error_of(r), "下载失败: HTTP error: 404 Not Found - nope");
  r = image("not a url");
  EXPECT_THAT(error_of(r), StartsWith("下载失败: Failed to fetch: "));
}

// Upper and lower case are alike, and a query is cut off before the ending is read. A fragment is
// not, so "a.jpg#top" counts as unknown and gets the PNG type, as do .svg and a path without an
// ending.
TEST(ImageNames, MimeTypeComesFromTheUrlsEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x/a.JPG?x=1", "image/jpeg"}, {"https://x/a.jpeg", "image/jpeg"}, {"https://x/a.png", "image/png"},
      {"https://x/a.webp", "image/webp"},    {"https://x/a.GIF", "image/gif"},   {"https://x/a.bmp", "image/bmp"},
      {"https://x/a.jpg#top", "image/png"},  {"https://x/a.svg", "image/png"},   {"https://x/image", "image/png"}};
  for (const auto& [url, mime] : cases) EXPECT_EQ(net::image_mime_for_url(url), mime) << url;
}

// User name, port, path, query and fragment are dropped and the host is put in lower case, while
// an IPv6 host keeps its brackets. A text that is no URL gives no Referer at all.
TEST(ImageNames, RefererNamesTheSiteOnly) {
  EXPECT_EQ(net::referer_for_url("https://u:p@CDN.Example.com:8443/a/b.png?q#f"), "https://cdn.example.com/");
  EXPECT_EQ(net::referer_for_url("http://[::1]:8080/x"), "http://[::1]/");
  EXPECT_FALSE(net::referer_for_url("not a url"));
}

}  // namespace

}  // namespace corvalendix
