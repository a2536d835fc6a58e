// The backend's half of the large network answers, against curl in the same run:
//  - the API proxy relaying a 100 MB upstream body, against `curl` of the upstream directly;
//  - `download_file_bypass_cors` of a 50 MB body, split into its stages (the download and its
//    binary answer), against `curl -o` of the same URL.
// The page's half (the scheme transfer) is measured by bench/download_bench.mjs.
//
// Run by hand: build with -DCORVALENDIX_BENCH=ON, then build/bench/network_bench.
// BENCH_RUNS (default 5) sets how many runs each median is taken over.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/downloads.hpp"
#include "proxy_server/proxy_server.hpp"
#include "shell/logging.hpp"
#include "shell/runtime.hpp"
#include "upstream/upstream.hpp"

namespace {

using corvalendix::testing::Upstream;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int runs() {
  const char* r = std::getenv("BENCH_RUNS");
  return r ? std::max(1, std::atoi(r)) : 5;
}

// Wall time of one curl run (its output to /dev/null or the file given).
double time_curl(const std::string& args) {
  const std::string cmd = "curl -s -f -o /dev/null " + args;
  auto t = Clock::now();
  int rc = std::system(cmd.c_str());
  double ms = ms_since(t);
  if (rc != 0) {
    std::cerr << "curl failed: " << cmd << "\n";
    std::exit(1);
  }
  return ms;
}

void api_proxy(Upstream& upstream, shell::Runtime& runtime) {
  constexpr std::size_t kBytes = 100'000'000;
  auto started = corvalendix::run_proxy_server(runtime.io(), 0, {upstream.base_url(), "corvalendix://localhost"});
  if (!started) {
    std::cerr << "proxy server did not start: " << started.error().message << "\n";
    std::exit(1);
  }
  auto task = *started;
  const std::string port = std::to_string(corvalendix::proxy_server_port(*task));
  const std::string path = "/size/" + std::to_string(kBytes);
  const std::string through = "-H 'Origin: corvalendix://localhost' http://127.0.0.1:" + port + "/api/proxy" + path;
  time_curl(upstream.url(path));  // warm the upstream's cached body
  std::vector<double> direct, proxied;
  for (int i = 0; i < runs(); ++i) {
    direct.push_back(time_curl(upstream.url(path)));
    proxied.push_back(time_curl(through));
  }
  const double d = median(direct), p = median(proxied);
  std::printf("API proxy, 100 MB body (median of %d)\n", runs());
  std::printf("  curl direct       %8.1f ms  (%.0f MB/s)\n", d, kBytes / 1e3 / d);
  std::printf("  curl via proxy    %8.1f ms  (%.0f MB/s)\n", p, kBytes / 1e3 / p);
  std::printf("  ratio proxy/direct %7.2f   (the proxy holds the whole body before it answers)\n", p / d);
  corvalendix::abort_proxy_server(*task);
}

void download(Upstream& upstream, shell::Runtime& runtime) {
  constexpr std::size_t kBytes = 50'000'000;
  const std::string url = upstream.url("/size/" + std::to_string(kBytes));
  corvalendix::net::DownloadEnvironment env{
      runtime.io(), [&runtime](std::function<void()> w) { runtime.spawn_blocking(std::move(w)); }};
  time_curl(url);
  std::vector<double> curl_ms, fetch_ms, array_ms;
  for (int i = 0; i < runs(); ++i) {
    curl_ms.push_back(time_curl(url));
    auto t = Clock::now();
    std::promise<corvalendix::net::BytesResult> p;
    corvalendix::net::fetch_url_bytes(env, url, [&p](corvalendix::net::BytesResult r) { p.set_value(std::move(r)); });
    auto bytes = p.get_future().get();
    fetch_ms.push_back(ms_since(t));
    if (!bytes) {
      std::cerr << "fetch failed: " << bytes.error().message << "\n";
      std::exit(1);
    }
    const auto& body = *bytes;
    t = Clock::now();
    auto array = corvalendix::net::bytes_to_binary(body);
    array_ms.push_back(ms_since(t));
    if (array.get_binary().size() != kBytes) std::printf("  wrong size %zu\n", array.get_binary().size());
  }
  const double c = median(curl_ms), f = median(fetch_ms), a = median(array_ms);
  std::printf("download_file_bypass_cors, 50 MB body, backend stages (median of %d)\n", runs());
  std::printf("  curl -o           %8.1f ms\n", c);
  std::printf("  fetch_url_bytes   %8.1f ms  (ratio to curl %.2f)\n", f, f / c);
  std::printf("  bytes -> binary   %8.1f ms\n", a);
  std::printf("  backend total     %8.1f ms  (ratio to curl %.2f)\n", f + a, (f + a) / c);
}

}  // namespace

int main() {
  shell::LogSettings quiet;
  quiet.to_stdout = false;
  quiet.level = spdlog::level::off;
  shell::install_logging(quiet);
  if (std::system("curl --version > /dev/null 2>&1") != 0) {
    std::cout << "network_bench: curl is not installed; skipped\n";
    return 0;
  }
  Upstream upstream(Upstream::Options{nullptr, 4, 0});
  shell::Runtime runtime{4, 2};
  api_proxy(upstream, runtime);
  download(upstream, runtime);
}
