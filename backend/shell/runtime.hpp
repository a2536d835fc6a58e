// The async run time beside the GTK main loop: an io_context driven by a pool of worker
// threads for tasks and servers, and a separate pool for blocking work (curl, images, files).
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace shell {

class Runtime {
 public:
  explicit Runtime(unsigned workers = std::thread::hardware_concurrency(), unsigned blocking_threads = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  // Runs fn as a task on the async workers. Nothing waits for it.
  void spawn(std::function<void()> fn);
  // Runs fn on the blocking pool, so long work never stalls the async workers.
  void spawn_blocking(std::function<void()> fn);
  // Stops the workers, then shuts the io_context's services down while the app is still
  // whole: handlers left waiting are destroyed and work in flight on it (transfers) is
  // abandoned here rather than when the io_context goes.
  void stop();

 private:
  struct Io : boost::asio::io_context {
    using boost::asio::io_context::shutdown;
  };
  Io io_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::vector<std::thread> workers_;
  boost::asio::thread_pool blocking_;
};

}  // namespace shell
