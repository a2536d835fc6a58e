// A window-less App for driving commands in tests: main-thread work runs at once on the
// calling thread, tasks run on a real run time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/app.hpp"

namespace corvalendix::testing {

class TestApp final : public shell::App {
 public:
  explicit TestApp(shell::StateRegistry states)
      : App(std::make_shared<shell::Context>(), std::move(states), std::make_unique<shell::Runtime>(4, 2)) {}

  // The lock is held while fn runs, so work from several task threads goes one at a time. fn must
  // not call run_on_main itself, as the mutex is not recursive.
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(main_mutex_);
    fn();
  }
  void emit(const std::string& event, const shell::json& payload) override { emitted.emplace_back(event, payload); }
  // The target label is dropped, so targeted and general events land in one list in the order they
  // were sent.
  void emit_to(const std::string&, const std::string& event, const shell::json& payload) override {
    emitted.emplace_back(event, payload);
  }
  void listen(const std::string&, shell::EventListener) override {}
  void subscribe(const std::string&, const std::string&) override {}
  void unsubscribe(const std::string&, const std::string&) override {}
  shell::WindowPtr get_window(const std::string&) override { return nullptr; }
  std::vector<shell::WindowPtr> windows() override { return {}; }
  shell::WindowPtr build_window(const shell::WindowConfig&, std::string* error) override {
    if (error) *error = "no windows in tests";
    return nullptr;
  }
  void quit() override {}

  std::vector<std::pair<std::string, shell::json>> emitted;

 private:
  std::mutex main_mutex_;
};

// Collects one answer, waiting for it when it comes from a task.
class Answer {
 public:
  // The responder keeps a pointer to this Answer, which must therefore outlive it. A second
  // outcome would replace the first.
  shell::Responder responder() {
    return shell::Responder([this](shell::Outcome o) {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(o);
      // Notifying under the lock keeps a waiter from returning, and perhaps destroying this
      // object, before notify_all is done.
      cv_.notify_all();
    });
  }
  shell::Outcome wait() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so an answer given during dispatch returns at once;
    // after 30 seconds without one, wait gives an error outcome.
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return outcome_.has_value(); });
    return outcome_ ? *outcome_ : shell::Outcome::err("no answer");
  }
  bool has() {
    std::lock_guard lock(mutex_);
    return outcome_.has_value();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<shell::Outcome> outcome_;
};

}  // namespace corvalendix::testing
