// `check_eagle_available` against a fake library on its real port, 41595.
#include "net/eagle_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "net_test_support.hpp"

namespace corvalendix {

namespace {

using testing::FakeHttp;
using ::testing::HasSubstr;
using testing::ReceivedRequest;

// Runs the asynchronous check to its end on a runtime of its own and hands back the plain answer.
// An error Result is thrown, so it fails the calling test with its message and can't pass for "not
// available".
bool check() {
  shell::Runtime runtime{2, 1};
  testing::Waiter<Result<bool>> w;
  net::check_eagle_available(runtime.io(), w.callback());
  auto r = w.get();
  if (!r) throw std::runtime_error(r.error().message);
  return *r;
}

// The fake plays both host names on one port, so a case gives one raw answer for each of them and
// the result expected from the pair.
struct EagleCase {
  const char* name;
  std::string loopback_answer;   // for Host 127.0.0.1
  std::string localhost_answer;  // for Host localhost
  bool available;
};

class EagleCheck : public ::testing::TestWithParam<EagleCase> {};

TEST_P(EagleCheck, TrueOnlyForStatusSuccess) {
  testing::LogCapture log(std::string("eagle-") + GetParam().name);
  FakeHttp eagle(
      [](const ReceivedRequest& r) -> std::optional<std::string> {
        if (r.target != "/api/folder/list") return FakeHttp::answer(404, "");
        // The Host header carries the port too, as in "localhost:41595", hence the prefix match. A
        // request with no Host header gets the loopback answer.
        return r.header("Host").value_or("").starts_with("localhost") ? GetParam().localhost_answer
                                                                      : GetParam().loopback_answer;
      },
      net::kEaglePort);
  EXPECT_EQ(check(), GetParam().available);
  if (GetParam().available) {
    EXPECT_THAT(log.text(), HasSubstr("[check_eagle_available] Eagle detected via http://"));
  }
}

const std::string kNotThere = FakeHttp::answer(404, "");

// The 500 answer holds a success body, so its HTTP status is what rules it out and the second host
// has to be asked. "Success" with a capital doesn't count.
INSTANTIATE_TEST_SUITE_P(
    Cases, EagleCheck,
    ::testing::Values(EagleCase{"Success", FakeHttp::answer(200, R"({"status":"success","data":[]})"), kNotThere, true},
                      EagleCase{"CapitalSuccess", FakeHttp::answer(200, R"({"status":"Success"})"),
                                FakeHttp::answer(200, R"({"status":"Success"})"), false},
                      EagleCase{"LoopbackFailsLocalhostAnswers", FakeHttp::answer(500, R"({"status":"success"})"),
                                FakeHttp::answer(200, R"({"status":"success"})"), true},
                      EagleCase{"ErrorArrayAndHtml", FakeHttp::answer(200, R"({"status":"error"})"),
                                FakeHttp::answer(200, "<html>eagle</html>"), false},
                      EagleCase{"Array", FakeHttp::answer(200, R"(["success"])"), FakeHttp::answer(200, "{}"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// No fake is started here, so the port must be free on the machine that runs this.
TEST(EagleCheckAbsent, NothingListeningIsFalse) { EXPECT_FALSE(check()); }

}  // namespace

}  // namespace corvalendix
