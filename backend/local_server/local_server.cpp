#include "local_server/local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include "shell/logging.hpp"

extern char** environ;

namespace corvalendix {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogTarget = "app_lib::local_server";

bool child_running(pid_t pid) {
  int status = 0;
  // 0: still running; the pid: it ended and is collected now; -1: not ours or gone.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

struct Spawned {
  pid_t pid = 0;
  int error = 0;  // an errno value when the start failed
};

// Starts argv[0] (through the PATH when `search`).
Spawned spawn(const std::vector<std::string>& args, bool search) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The receiver outlives the app: it must not keep the app's listening sockets (the proxies'
  // ports) or other descriptors open after the app has gone. Standard streams are inherited.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Worker threads block signals; the child starts with none blocked and SIGPIPE as default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = search ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                  : ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {0, rc};
  return {pid, 0};
}

// 0 when a socket of ours could take 127.0.0.1:port (and is let go again), else the errno.
// `listening` instead asks whether something accepts connections there.
int probe_port(std::uint16_t port, bool listening) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the receiver binds
  const auto* a = reinterpret_cast<const sockaddr*>(&addr);
  const int rc = listening ? ::connect(fd, a, sizeof addr) : ::bind(fd, a, sizeof addr);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

// Until the child listens (true) or ends (false, its status collected), at most `wait`.
bool wait_until_listening(pid_t pid, std::uint16_t port, std::chrono::milliseconds wait, int& status) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (probe_port(port, true) == 0) return true;
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::unexpected<Error> start_failed(int err) {
  return fail(ErrorKind::Io, std::string("启动服务器失败: ") + std::strerror(err) + "。请确保已安装Python。");
}

}  // namespace

Result<std::string> start_local_server(LocalServerState& state, std::optional<std::uint16_t> port,
                                       const ReceiverLaunch& launch) {
  auto log = shell::log(kLogTarget);
  std::lock_guard lock(state.lock);
  if (state.child && child_running(*state.child)) return "服务器已在运行";

  fs::path dir = launch.executable_dir;
  if (dir.empty()) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorKind::Io, "获取应用目录失败: " + ec.message());
    dir = exe.parent_path();
    if (dir.empty()) return fail(ErrorKind::Io, "无法获取父目录");
  }

  const fs::path script = dir / "resources" / kReceiverScriptName;
  if (!path_exists(script)) return fail(ErrorKind::NotFound, "找不到服务器脚本: " + script.string());
  log->info("Starting local server from: {}", script.string());

  const std::uint16_t port_number = port.value_or(kDefaultReceiverPort);
  const std::string port_text = std::to_string(port_number);
  // Someone else listening there would answer in the receiver's place.
  if (int err = probe_port(port_number, false); err == EADDRINUSE) {
    log->error("Port {} is taken by another program", port_text);
    return fail(ErrorKind::Io, "启动服务器失败: 端口 " + port_text + " 已被占用");
  }
  const fs::path packaged = dir / "resources" / kPackagedReceiverName;

  Spawned started{0, ENOENT};
  if (path_exists(packaged)) {
    log->info("Using packaged exe: {}", packaged.string());
    started = spawn({packaged.string(), "--port", port_text}, false);
  } else {
    log->info("Exe not found, using Python script");
    for (const auto& interpreter : launch.interpreters) {
      started = spawn({interpreter, script.string(), "--port", port_text}, true);
      if (started.error != ENOENT) break;
      log->info("{} not found on the PATH", interpreter);
    }
  }
  if (started.error) return start_failed(started.error);

  int status = 0;
  if (!wait_until_listening(started.pid, port_number, launch.ready_wait, status)) {
    const std::string how = WIFEXITED(status) ? "退出码 " + std::to_string(WEXITSTATUS(status))
                                              : "信号 " + std::to_string(WTERMSIG(status));
    log->error("The local server ended before it listened on port {} ({})", port_text, how);
    return fail(ErrorKind::Io, "启动服务器失败: 接收器未能监听端口 " + port_text + " (" + how + ")");
  }
  state.child = started.pid;
  return "本地接收器已启动，端口: " + port_text;
}

}  // namespace corvalendix
