// The built-in proxy under wrk, against nginx as a plain reverse proxy to the same local
// upstream in the same run (nginx's default: one new upstream connection per request, as the
// proxy does), for a 1 KB and a 1 MB body: requests per second at 64 connections, and p50/p99
// latency both under that load and one request at a time, with the ratios. Needs wrk and nginx
// (Debian: apt-get install wrk nginx-light). Without them it says so and measures with a load
// generator of its own instead: the proxy against a bare Beast server answering the same body
// itself, on as many threads, in the same run.
//
// Run by hand: build with -DCORVALENDIX_BENCH=ON, then build/bench/proxy_bench.
// BENCH_SECONDS (default 8) sets the length of each wrk run; BENCH_SIZES=1k or 1m measures one
// body size only; BENCH_ROUNDS (default 3) is the number of nginx/proxy pairs under load, run in
// alternating order, whose median ratios are the result (other work on the machine moves single
// runs a lot).
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>  // before Asio's awaitable.hpp, which needs std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "builtin_proxy/builtin_proxy.hpp"
#include "shell/logging.hpp"
#include "shell/runtime.hpp"
#include "upstream/upstream.hpp"

// Drives two HTTP servers with the same number of connections and divides the results. main starts
// the upstream and the proxy in this process, then spawns nginx and wrk as children or hands over
// to own_bench, depending on what find_program returns. Both load paths fill a Run, so printing
// and ratios work alike. Children pass their output through files in one temporary directory,
// which has to exist before the first spawn and outlive the last.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using corvalendix::testing::Upstream;

// The sbin directories are added because nginx is often installed there and an ordinary user's
// PATH may leave them out. They come last, so a match in PATH wins. Callers need the full path,
// since spawn does no search.
std::optional<std::string> find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::stringstream ss(path);
  for (std::string dir; std::getline(ss, dir, ':');) {
    fs::path p = fs::path(dir) / name;
    if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// argv[0] has to be a path, as posix_spawn does not look through PATH. The pointers in args borrow
// from argv, which has to live until the call returns. Returns -1 on failure; otherwise the caller
// has to wait for the child.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out_file) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls by connecting, up to 100 times with 50 ms pauses, so it gives up after about 5 s when
// connections are refused at once. Each try uses a fresh socket.
bool wait_listening(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Binding to port 0 lets the system choose. The acceptor closes on return, which leaves the number
// free for nginx to bind.
std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int rounds_wanted() {
  const char* r = std::getenv("BENCH_ROUNDS");
  return r ? std::max(1, std::atoi(r)) : 3;
}

struct Run {
  double rps = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long errors = 0;
};

// Runs wrk with a Lua script that prints one JSON line of results.
Run wrk(const std::string& wrk_path, const fs::path& dir, const std::string& url, const std::string& request_lua,
        int threads, int connections, int seconds) {
  static int n = 0;
  fs::path script = dir / ("run" + std::to_string(++n) + ".lua");
  // The request settings run when wrk loads the script; wrk calls done once at the end, with
  // latencies in microseconds. The stream is a temporary, so the file is flushed and closed before
  // wrk is started.
  std::ofstream(script) << request_lua << R"(
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format('WRKJSON {"requests":%d,"duration_us":%d,"p50_us":%d,"p99_us":%d,"errors":%d}\n',
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout + e.status))
end
)";
  fs::path out = dir / ("run" + std::to_string(n) + ".out");
  pid_t pid = spawn({wrk_path, "-t" + std::to_string(threads), "-c" + std::to_string(connections),
                     "-d" + std::to_string(seconds) + "s", "--timeout", "10s", "-s", script.string(), url},
                    out.string());
  int status = 0;
  waitpid(pid, &status, 0);
  std::string text = read_file(out);
  auto at = text.find("WRKJSON ");
  Run r;
  if (at == std::string::npos) {
    std::cerr << "wrk gave no result:\n" << text << "\n";
    r.errors = -1;
    return r;
  }
  // The marker and its space are 8 characters. With the marker at 300 and the line end at 390, the
  // JSON starts at 308 and is 390 - 300 - 8 = 82 characters long.
  auto j = nlohmann::json::parse(text.substr(at + 8, text.find('\n', at) - at - 8));
  r.rps = j["requests"].get<double>() / (j["duration_us"].get<double>() / 1e6);
  r.p50_ms = j["p50_us"].get<double>() / 1000.0;
  r.p99_ms = j["p99_us"].get<double>() / 1000.0;
  r.errors = j["errors"].get<long>();
  return r;
}

void print(const char* label, const Run& r) {
  std::printf("  %-34s %9.0f req/s   p50 %7.3f ms   p99 %7.3f ms%s\n", label, r.rps, r.p50_ms, r.p99_ms,
              r.errors ? ("   errors " + std::to_string(r.errors)).c_str() : "");
}

// A substring search, so "1k,1m" selects both sizes. A non-empty value that contains neither
// yields an empty list, and the callers' loops then measure nothing.
std::vector<std::size_t> sizes() {
  const char* only = std::getenv("BENCH_SIZES");
  const std::string s = only ? only : "";
  std::vector<std::size_t> out;
  if (s.empty() || s.find("1k") != std::string::npos) out.push_back(1024);
  if (s.empty() || s.find("1m") != std::string::npos) out.push_back(std::size_t(1) << 20);
  return out;
}

// --- without wrk and nginx --------------------------------------------------------------

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// `connections` keep-alive clients sending `request` for `seconds`, on two threads.
Run own_load(std::uint16_t port, const std::string& request, int connections, int seconds) {
  // The clients hold references to this and the following locals. They stay valid because both run
  // calls return before this function does, and run returns once the last client coroutine has
  // finished.
  asio::io_context io;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> errors{0};
  for (int c = 0; c < connections; ++c) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          std::vector<double> mine;
          // The outer loop opens a new connection after a failed request; the inner one keeps
          // using the same connection. The deadline is tested between requests, so one that is
          // under way when time runs out is still finished.
          while (std::chrono::steady_clock::now() < until) {
            tcp::socket s(io);
            boost::system::error_code ec;
            co_await s.async_connect({asio::ip::make_address("127.0.0.1"), port},
                                     asio::redirect_error(asio::use_awaitable, ec));
            boost::beast::flat_buffer buffer;
            while (!ec && std::chrono::steady_clock::now() < until) {
              const auto t0 = std::chrono::steady_clock::now();
              co_await asio::async_write(s, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
              http::response<http::string_body> res;
              if (!ec) co_await http::async_read(s, buffer, res, asio::redirect_error(asio::use_awaitable, ec));
              if (ec || res.result_int() != 200) {
                ++errors;
                break;
              }
              mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
          }
          std::lock_guard lock(mutex);
          latencies.insert(latencies.end(), mine.begin(), mine.end());
        },
        asio::detached);
  }
  // Started after the clients are spawned, so that neither run call finds the context without work
  // and returns early.
  std::thread helper([&] { io.run(); });
  io.run();
  helper.join();
  Run r;
  r.errors = errors;
  // Without this check the percentile lines would index an empty vector. With 200 samples p50 is
  // element 100 and p99 element 198, counted from 0 after sorting.
  if (latencies.empty()) return r;
  std::sort(latencies.begin(), latencies.end());
  r.rps = static_cast<double>(latencies.size()) / seconds;
  r.p50_ms = latencies[latencies.size() / 2];
  r.p99_ms = latencies[latencies.size() * 99 / 100];
  return r;
}

// The reference: a bare Beast server that answers every request with `body` itself.
class EchoServer {
 public:
  // The system picks the port, which port() reports. accept is spawned before the threads start,
  // because run returns at once when the context has no work.
  EchoServer(std::string body, unsigned threads)
      : body_(std::move(body)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // accept loops without end, so run would not return by itself: stop comes first, then the joins.
  // The threads have to be gone before io_ and body_ are destroyed.
  ~EchoServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      // Gives each connection its own strand, so its handlers do not overlap although several
      // threads run io_.
      tcp::socket s = co_await acceptor_.async_accept(asio::make_strand(io_), asio::use_awaitable);
      auto ex = s.get_executor();
      asio::co_spawn(ex, serve(std::move(s)), asio::detached);
    }
  }
  // Owns its socket, so leaving through either co_return closes the connection. The buffer lives
  // across requests because a read may pick up bytes of the following one.
  asio::awaitable<void> serve(tcp::socket s) {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
      http::request<http::string_body> req;
      co_await http::async_read(s, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      http::response<http::string_body> res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json; charset=utf-8");
      res.body() = body_;
      // Sets Content-Length from the body, so it has to follow the assignment above; a client on a
      // kept-alive connection needs the length to find the end of the response.
      res.prepare_payload();
      res.keep_alive(req.keep_alive());
      co_await http::async_write(s, res, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }

  std::string body_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// The reference answers by itself, whereas the proxy is asked to fetch the same number of bytes
// from the upstream, so the ratios include the cost of that extra hop.
int own_bench(Upstream& upstream, std::uint16_t proxy_port, int seconds, unsigned cores) {
  const int connections = 64;
  std::printf("proxy_bench: own load generator, 2 threads, %d s per run, %u cores; upstream %s, proxy :%u\n", seconds,
              cores, upstream.base_url().c_str(), proxy_port);
  for (std::size_t size : sizes()) {
    EchoServer echo(std::string(size, 'a'), cores);
    const std::string record = nlohmann::json{
        {"url", upstream.url("/size/" + std::to_string(size))},
        {"method", "GET"}}.dump();
    // Written out by hand because own_load sends raw bytes. Content-Length has to be the exact
    // size of record, or the server would wait for more or take the rest as the next request.
    const std::string post = "POST /proxy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(proxy_port) +
                             "\r\nOrigin: corvalendix://localhost\r\nContent-Type: application/json\r\n"
                             "Content-Length: " +
                             std::to_string(record.size()) + "\r\n\r\n" + record;
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(echo.port()) + "\r\n\r\n";
    std::printf("\n%s body (%zu bytes)\n", size == 1024 ? "1 KB" : "1 MB", size);
    for (int c : {connections, 1}) {
      std::printf(" %d connection%s:\n", c, c == 1 ? "" : "s");
      Run e = own_load(echo.port(), get, c, seconds);
      print("bare Beast server (answers itself)", e);
      Run p = own_load(proxy_port, post, c, seconds);
      print("built-in proxy (POST /proxy)", p);
      std::printf("  ratios proxy/bare: request rate %.2f, p50 %.2f, p99 %.2f\n", p.rps / e.rps, p.p50_ms / e.p50_ms,
                  p.p99_ms / e.p99_ms);
    }
  }
  return 0;
}

}  // namespace

int main() {
  auto wrk_path = find_program("wrk");
  auto nginx_path = find_program("nginx");
  const int seconds = std::getenv("BENCH_SECONDS") ? std::atoi(std::getenv("BENCH_SECONDS")) : 8;
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());

  shell::LogSettings quiet;
  quiet.to_stdout = false;
  shell::install_logging(quiet);

  fs::path dir = fs::temp_directory_path() / ("corv-proxy-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);

  Upstream upstream(Upstream::Options{nullptr, std::max(2u, cores / 4), 0});
  shell::Runtime runtime;  // as in the application: one async worker per core
  auto started = corvalendix::start_builtin_proxy(runtime.io(), corvalendix::BuiltinProxyOptions{"127.0.0.1", 0, ""});
  if (!started) {
    std::printf("proxy_bench: the proxy did not start: %s\n", started.error().message.c_str());
    return 1;
  }
  const auto proxy_port = *started;
  if (!wrk_path || !nginx_path) {
    std::printf("proxy_bench: no nginx comparison, missing:%s%s (Debian: apt-get install wrk nginx-light)\n",
                wrk_path ? "" : " wrk", nginx_path ? "" : " nginx");
    return own_bench(upstream, proxy_port, seconds, cores);
  }

  const auto nginx_port = free_port();
  const std::string conf = dir / "nginx.conf";
  // daemon off keeps nginx as the spawned child, so its pid is the one to signal and wait for. As
  // root, the workers would switch to an unprivileged account without the user line. The temporary
  // paths point into dir because the built-in defaults may not be writable for an ordinary user.
  std::ofstream(conf) << "worker_processes auto;\n"
                      << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\n"
                      << "pid " << (dir / "nginx.pid").string() << ";\n"
                      << "error_log " << (dir / "nginx-error.log").string() << " warn;\n"
                      << "events { worker_connections 4096; }\n"
                      << "http {\n  access_log off;\n"
                      << "  client_body_temp_path " << (dir / "body").string() << ";\n"
                      << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
                      << "  fastcgi_temp_path " << (dir / "fcgi").string() << ";\n"
                      << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
                      << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
                      << "  server {\n    listen 127.0.0.1:" << nginx_port << ";\n"
                      << "    location / { proxy_pass http://127.0.0.1:" << upstream.port() << "; }\n  }\n}\n";
  pid_t nginx = spawn({*nginx_path, "-p", dir.string(), "-c", conf}, (dir / "nginx.out").string());
  if (nginx <= 0 || !wait_listening(nginx_port)) {
    std::printf("proxy_bench: nginx did not start:\n%s\n", read_file(dir / "nginx.out").c_str());
    // The check matters: kill with -1 would signal every process this user may signal.
    if (nginx > 0) kill(nginx, SIGTERM);
    return 1;
  }

  // A third of the cores plus one, at most 4: 2 cores give 1 thread, 6 give 3, 12 give 4.
  const int threads = std::min(4u, cores / 3 + 1);
  const int connections = 64;
  std::printf("proxy_bench: wrk -t%d, %d s per run, %u cores; upstream %s, nginx :%u, proxy :%u\n", threads, seconds,
              cores, upstream.base_url().c_str(), nginx_port, proxy_port);
  for (std::size_t size : sizes()) {
    const std::string path = "/size/" + std::to_string(size);
    const std::string record = nlohmann::json{
        {"url", upstream.url(path)},
        {"method", "GET"},
        {"headers",
         nlohmann::json::object()}}.dump();
    // The JSON is full of double quotes, so the Lua string uses single ones. This works while
    // record contains neither a single quote nor a backslash, which Lua would interpret.
    const std::string post_lua = "wrk.method = \"POST\"\nwrk.body = '" + record +
                                 "'\nwrk.headers[\"Content-Type\"] = \"application/json\"\n"
                                 "wrk.headers[\"Origin\"] = \"corvalendix://localhost\"\n";
    const std::string nginx_url = "http://127.0.0.1:" + std::to_string(nginx_port) + path;
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port) + "/proxy";
    // Makes the direct runs open a connection per request, as nginx and the proxy do toward the
    // upstream; otherwise the added latency would include the connection setup.
    const std::string close_lua = "wrk.headers[\"Connection\"] = \"close\"\n";

    std::printf("\n%s body (%zu bytes)\n", size == 1024 ? "1 KB" : "1 MB", size);
    std::printf(" throughput, %d connections:\n", connections);
    std::vector<double> rate_ratios, p50_ratios, p99_ratios;
    for (int round = 0, rounds = rounds_wanted(); round < rounds; ++round) {
      Run n, p;
      // Even rounds start with nginx and odd ones with the proxy, so a steady drift in machine
      // load does not favour the same side each time.
      if (round % 2 == 0) {
        n = wrk(*wrk_path, dir, nginx_url, "", threads, connections, seconds);
        p = wrk(*wrk_path, dir, proxy_url, post_lua, threads, connections, seconds);
      } else {
        p = wrk(*wrk_path, dir, proxy_url, post_lua, threads, connections, seconds);
        n = wrk(*wrk_path, dir, nginx_url, "", threads, connections, seconds);
      }
      print("nginx reverse proxy", n);
      print("built-in proxy (POST /proxy)", p);
      rate_ratios.push_back(p.rps / n.rps);
      p50_ratios.push_back(p.p50_ms / n.p50_ms);
      p99_ratios.push_back(p.p99_ms / n.p99_ms);
      std::printf("  ratios proxy/nginx: request rate %.2f, p50 %.2f, p99 %.2f\n", rate_ratios.back(),
                  p50_ratios.back(), p99_ratios.back());
    }
    std::printf(" one request at a time:\n");
    Run d1 = wrk(*wrk_path, dir, upstream.url(path), close_lua, 1, 1, seconds / 2 + 1);
    print("upstream direct, new connection", d1);
    Run n1 = wrk(*wrk_path, dir, nginx_url, "", 1, 1, seconds / 2 + 1);
    print("nginx reverse proxy", n1);
    Run p1 = wrk(*wrk_path, dir, proxy_url, post_lua, 1, 1, seconds / 2 + 1);
    print("built-in proxy", p1);
    std::printf(
        " median ratios over %zu rounds: request rate proxy/nginx %.2f (aim >= 0.50); under load proxy/nginx p50 "
        "%.2f, p99 %.2f%s;\n",
        rate_ratios.size(), median(rate_ratios), median(p50_ratios), median(p99_ratios),
        size == 1024 ? " (aim <= 2)" : "");
    // Differences of the p50 values in milliseconds: 0.9 for the proxy, 0.3 direct and 0.5 through
    // nginx give 0.600 and 0.400.
    std::printf("         added p50 one at a time: %.3f ms over the upstream, %.3f ms over nginx%s\n",
                p1.p50_ms - d1.p50_ms, p1.p50_ms - n1.p50_ms, size == 1024 ? " (aim < 1 ms)" : "");
  }

  kill(nginx, SIGTERM);
  // Waits for nginx to exit before the directory is removed, because its pid and log files are in
  // there.
  waitpid(nginx, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}
