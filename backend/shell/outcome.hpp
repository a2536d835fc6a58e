// What a command hands back to the page: one JSON value or one error text.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace shell {

using json = nlohmann::json;

class Outcome {
 public:
  static Outcome ok(json value = nullptr) { return Outcome(true, std::move(value), {}); }
  static Outcome err(std::string message) { return Outcome(false, nullptr, std::move(message)); }

  bool is_ok() const { return ok_; }
  const json& value() const { return value_; }
  json& value() { return value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome(bool ok, json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
  bool ok_;
  json value_;
  std::string error_;
};

// Single-use answer channel of one call. Copies share the channel; the first answer wins,
// later ones are ignored. Safe to use from any thread: the sink moves the answer to where
// the page can receive it. A call whose every copy is dropped unanswered is rejected, so a
// page promise never hangs because a handler forgot to answer.
class Responder {
 public:
  using Sink = std::function<void(Outcome)>;

  Responder() = default;
  explicit Responder(Sink sink) : slot_(std::make_shared<Slot>(std::move(sink))) {}

  void answer(Outcome outcome) const {
    if (slot_) slot_->deliver(std::move(outcome));
  }
  void resolve(json value = nullptr) const { answer(Outcome::ok(std::move(value))); }
  void reject(std::string message) const { answer(Outcome::err(std::move(message))); }
  bool answered() const { return !slot_ || slot_->done.load(); }

 private:
  struct Slot {
    explicit Slot(Sink s) : sink(std::move(s)) {}
    ~Slot() {
      if (!done.load()) deliver(Outcome::err("command ended without an answer"));
    }
    void deliver(Outcome outcome) {
      if (done.exchange(true)) return;
      if (sink) sink(std::move(outcome));
    }
    Sink sink;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace shell
