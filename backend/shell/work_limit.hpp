// A limit per kind of blocking work: jobs of one kind run on the shared blocking pool, at
// most `limit` at once, the rest waiting in the order given. Long file work therefore never
// takes every thread from the page's own assets; with a limit of 1 the jobs of a kind run
// one after another in order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/logging.hpp"

namespace shell {

class WorkLimit : public std::enable_shared_from_this<WorkLimit> {
 public:
  using Post = std::function<void(std::function<void()>)>;
  explicit WorkLimit(unsigned limit) : limit_(limit ? limit : 1) {}

  // `post` hands a runner to the pool; it is called only while fewer than `limit` run.
  void submit(const Post& post, std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (running_ >= limit_) {
        waiting_.push_back(std::move(job));
        return;
      }
      ++running_;
    }
    post([self = shared_from_this(), job = std::move(job)]() mutable { self->drain(std::move(job)); });
  }

 private:
  void drain(std::function<void()> job) {
    for (;;) {
      // A job that throws must not stop the ones waiting behind it.
      try {
        job();
      } catch (const std::exception& e) {
        log("shell")->error("limited work failed: {}", e.what());
      } catch (...) {
        log("shell")->error("limited work failed with an unknown error");
      }
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --running_;
        return;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  std::mutex mutex_;
  const unsigned limit_;
  unsigned running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

// File reads and writes named by the page or a project folder: half the blocking pool.
inline std::shared_ptr<WorkLimit> file_work_limit() {
  static const auto limit = std::make_shared<WorkLimit>(4);
  return limit;
}

}  // namespace shell
