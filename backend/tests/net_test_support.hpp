// Shared pieces of the outgoing-request, fetch-command and built-in proxy suites: an Asio run
// time, waiting for a callback's result, the test CA trusted for one suite, and reading what was
// logged.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "net/outgoing_request.hpp"
#include "net/test_trust.hpp"
#include "shell/logging.hpp"
#include "shell/runtime.hpp"
#include "upstream/test_ca.hpp"
#include "upstream/upstream.hpp"

namespace corvalendix::testing {

inline std::filesystem::path scratch_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("corv-net-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::create_directories(dir);
  return dir;
}

// The test CA of this process, trusted by every outgoing request while a suite wants it.
inline TestCa& test_ca() {
  static TestCa ca(scratch_dir("ca"));
  return ca;
}

inline void trust_test_ca(bool on) {
  net::testing::set_extra_trusted_ca_files(on ? std::vector<std::string>{test_ca().ca_file().string()}
                                              : std::vector<std::string>{});
}

// Waits for one value handed to a callback.
template <class T>
class Waiter {
 public:
  std::function<void(T)> callback() {
    return [p = promise_](T v) { p->set_value(std::move(v)); };
  }
  T get(std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto f = promise_->get_future();
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("no answer in time");
    return f.get();
  }

 private:
  std::shared_ptr<std::promise<T>> promise_ = std::make_shared<std::promise<T>>();
};

// Sends a prepared request and waits for its result.
inline net::SendResult send_and_wait(boost::asio::io_context& io, net::OutgoingRequestInput in) {
  auto prepared = net::prepare_outgoing_request(std::move(in));
  if (!prepared) throw std::runtime_error("prepare failed: " + prepared.error().message);
  Waiter<net::SendResult> w;
  net::send_outgoing_request(io, std::move(*prepared), w.callback());
  return w.get();
}

// Logging into a file of its own for the test that calls it; read back with text().
class LogCapture {
 public:
  explicit LogCapture(const std::string& name) : file_(scratch_dir("log") / (name + ".log")) {
    std::filesystem::remove(file_);
    shell::LogSettings s;
    s.to_stdout = false;
    s.file = file_;
    s.max_file_size = 10'000'000;
    shell::install_logging(s);
  }
  std::string text() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

 private:
  std::filesystem::path file_;
};

}  // namespace corvalendix::testing
