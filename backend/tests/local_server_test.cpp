// `start_local_server`: the real receiver started from a resources folder, the repeat start,
// the missing script, the python3 fall-back, the packaged receiver's command line, and a child
// that keeps none of the app's descriptors.
#include "local_server/local_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "lib/dispatcher.hpp"
#include "loopback_client.hpp"
#include "net_test_support.hpp"
#include "test_app.hpp"

namespace corvalendix {

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct LocalServer : ::testing::Test {
  fs::path dir = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  LocalServerState state;
  std::vector<pid_t> started;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir / "resources");
  }
  void TearDown() override {
    for (pid_t pid : started) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
  }
  void install_script() { fs::copy_file(CORVALENDIX_RECEIVER_SCRIPT, dir / "resources" / kReceiverScriptName); }
  Result<std::string> start(std::optional<std::uint16_t> port,
                            std::vector<std::string> interpreters = {"python", "python3"},
                            std::chrono::milliseconds ready_wait = std::chrono::seconds(10)) {
    auto r = start_local_server(state, port, ReceiverLaunch{dir, std::move(interpreters), ready_wait});
    if (state.child && (started.empty() || started.back() != *state.child)) started.push_back(*state.child);
    return r;
  }
  static std::string text(const Result<std::string>& r) { return r ? *r : "error: " + r.error().message; }
  // The receiver answers /ping once it listens.
  static unsigned ping(std::uint16_t port) {
    for (int i = 0; i < 200; ++i) {
      try {
        return testing::RawClient(port)
            .exchange("GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n")
            .status;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return 0;
  }
};

TEST_F(LocalServer, StartsTheReceiverOnceAndAgainAfterItEnded) {
  install_script();
  const auto port = free_port();
  ::setenv("CORVALENDIX_RECEIVER_SAVE_DIR", (dir / "saved").c_str(), 1);
  EXPECT_EQ(text(start(port)), "本地接收器已启动，端口: " + std::to_string(port));
  EXPECT_EQ(ping(port), 200u);
  const pid_t first = *state.child;

  // Another port changes nothing while the child runs.
  EXPECT_EQ(text(start(static_cast<std::uint16_t>(port + 1))), "服务器已在运行");
  EXPECT_EQ(*state.child, first);

  ::kill(first, SIGTERM);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT);  // ended, left for the start to collect
  EXPECT_EQ(text(start(port)), "本地接收器已启动，端口: " + std::to_string(port));
  EXPECT_NE(*state.child, first);
  EXPECT_EQ(ping(port), 200u);
  ::unsetenv("CORVALENDIX_RECEIVER_SAVE_DIR");
}

TEST_F(LocalServer, MissingScriptAndMissingInterpreterAreErrors) {
  EXPECT_EQ(text(start(9528)), "error: 找不到服务器脚本: " + (dir / "resources" / kReceiverScriptName).string());
  // The packaged receiver alone is not enough: the script is looked for first.
  std::ofstream(dir / "resources" / kPackagedReceiverName) << "#!/bin/sh\n";
  EXPECT_THAT(text(start(9528)), StartsWith("error: 找不到服务器脚本: "));
  fs::remove(dir / "resources" / kPackagedReceiverName);

  install_script();
  EXPECT_EQ(text(start(9528, {"corvalendix-no-such-python"})),
            "error: 启动服务器失败: No such file or directory。请确保已安装Python。");
  EXPECT_FALSE(state.child);
}

TEST_F(LocalServer, FallsBackToPython3WhenPythonIsMissing) {
  install_script();
  const auto port = free_port();
  ::setenv("CORVALENDIX_RECEIVER_SAVE_DIR", (dir / "saved").c_str(), 1);
  EXPECT_EQ(text(start(port, {"corvalendix-no-such-python", "python3"})),
            "本地接收器已启动，端口: " + std::to_string(port));
  EXPECT_EQ(ping(port), 200u);
  ::unsetenv("CORVALENDIX_RECEIVER_SAVE_DIR");
}

TEST_F(LocalServer, PackagedReceiverGetsThePortAndNoneOfTheAppsDescriptors) {
  install_script();
  const fs::path packaged = dir / "resources" / kPackagedReceiverName;
  const fs::path out = dir / "child.txt";
  {
    std::ofstream f(packaged);
    f << "#!/bin/sh\n{ echo \"$@\"; for fd in /proc/$$/fd/*; do readlink \"$fd\"; done; } > '" << out.string()
      << "'\nexec sleep 30\n";
  }
  fs::permissions(packaged, fs::perms::owner_all);
  // A descriptor the app holds without close-on-exec, as a listening socket may be.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  const std::string sock_name = fs::read_symlink("/proc/self/fd/" + std::to_string(sock)).string();

  // It never listens: the start waits its time, then counts it as started.
  EXPECT_EQ(text(start(9600, {"python"}, std::chrono::milliseconds(300))), "本地接收器已启动，端口: 9600");
  for (int i = 0; i < 200 && read_file(out).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(sock);
  const std::string report = read_file(out);
  EXPECT_THAT(report, StartsWith("--port 9600\n"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr(sock_name)));
}

// A port held by another program, or a receiver that ends before it listens, is a failed
// start: the page must not be told it runs.
TEST_F(LocalServer, APortThatCannotBeBoundIsAFailedStart) {
  install_script();
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io);
  boost::system::error_code ec;
  holder.open(boost::asio::ip::tcp::v4());
  holder.bind({boost::asio::ip::make_address("127.0.0.1"), kDefaultReceiverPort}, ec);
  if (!ec) holder.listen();  // otherwise something else holds it already, which is the case too
  EXPECT_EQ(text(start(std::nullopt)), "error: 启动服务器失败: 端口 9528 已被占用");
  EXPECT_FALSE(state.child);

  // Taken between the check and the child's bind: the child's end tells.
  const fs::path packaged = dir / "resources" / kPackagedReceiverName;
  std::ofstream(packaged) << "#!/bin/sh\nexit 2\n";
  fs::permissions(packaged, fs::perms::owner_all);
  const auto port = free_port();
  EXPECT_EQ(text(start(port)), "error: 启动服务器失败: 接收器未能监听端口 " + std::to_string(port) + " (退出码 2)");
  EXPECT_FALSE(state.child);
}

TEST(LocalServerCommand, BesideTheTestBinaryThereIsNoScript) {
  shell::StateRegistry states;
  states.manage(std::make_shared<LocalServerState>());
  testing::TestApp app{std::move(states)};
  testing::Answer answer;
  ASSERT_TRUE(
      dispatch_command(app, shell::InvokeCall{"start_local_server", {{"port", nullptr}}, {}}, answer.responder()));
  auto out = answer.wait();
  ASSERT_FALSE(out.is_ok());
  const auto exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(out.error(), "找不到服务器脚本: " + (exe_dir / "resources" / kReceiverScriptName).string());
}

}  // namespace

}  // namespace corvalendix
