/*
 * Runs queued functions on two thread pools, one driving an io_context and one for blocking work.
 * Both wrap each function so that an exception ends in the log. Stopping joins both pools before
 * the io_context's services are shut down, and may be repeated.
 */
#include "shell/runtime.hpp"

#include <exception>

#include <boost/asio/post.hpp>

#include "shell/logging.hpp"

namespace shell {

namespace {
// A task that throws must not take the worker (and with it the process) down.
void run_guarded(const std::function<void()>& fn, const char* where) {
  try {
    fn();
  } catch (const std::exception& e) {
    log("shell")->error("{} task failed: {}", where, e.what());
  } catch (...) {
    log("shell")->error("{} task failed with an unknown error", where);
  }
}
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          io_.get_executor())),
      blocking_(blocking_threads == 0 ? 1 : blocking_threads) {
  // hardware_concurrency() may return 0 when the count is unknown.
  if (workers == 0) workers = 2;
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          // The work guard keeps run() from returning while idle, so a normal return means the
          // runtime is stopping. After an exception from a handler posted directly to io(), run()
          // is simply entered again.
          return;
        } catch (const std::exception& e) {
          log("shell")->error("async worker: {}", e.what());
        }
      }
    });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> fn) {
  boost::asio::post(io_, [fn = std::move(fn)] { run_guarded(fn, "async"); });
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  boost::asio::post(blocking_, [fn = std::move(fn)] { run_guarded(fn, "blocking"); });
}

void Runtime::stop() {
  // The guard doubles as the running flag, so the destructor does nothing after an explicit stop.
  if (!guard_) return;
  guard_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
  // Comes after both joins, because it destroys waiting handlers and no pool thread may still be
  // using them.
  io_.shutdown();
}

}  // namespace shell
