// File commands against hostile local input: folders swapped for links while writes run,
// devices, FIFOs and links where files are expected, over-long paths, and the limit that
// keeps file work from taking the whole blocking pool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <numeric>
#include <thread>

#include "commands/file_commands.hpp"
#include "commands/file_data_url.hpp"
#include "commands/image_processing.hpp"
#include "commands/project_export.hpp"
#include "commands/project_import.hpp"
#include "fs_sandbox.hpp"
#include "shell/fs_plugin.hpp"
#include "shell/work_limit.hpp"

namespace corvalendix {

namespace {

namespace fs = std::filesystem;
using shell::json;
using shell::Outcome;

// Shared ground for the file command tests: only Documents is allowed, while outside lies in the
// temp folder beyond the scope. Direct commands receive the guard and plugin commands receive the
// scope, so both kinds are held to the same rules.
class Hostile : public shell::testing_fs::Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    outside = tmp / "outside";
    fs::create_directories(outside);
    scope->allow_dir(docs);
    // The guard follows later changes to this scope: the device test allows /dev/zero afterwards
    // and expects guarded writes to get past the path check. Extend the scope object; do not
    // replace it.
    guard = scope_guard(*scope);
  }

  Outcome fs_call(std::string_view command, json args) {
    // The result is dereferenced unchecked, so the command must be one that the plugin handles.
    // Each call builds a new plugin object, but the scope and resource table are shared between
    // calls.
    return *shell::FsCommands(scope, table, "app.corvalendix.test").run(command, std::move(args));
  }

  fs::path outside;
  std::shared_ptr<shell::FsScope> scope = std::make_shared<shell::FsScope>();
  std::shared_ptr<shell::ResourceTable> table = std::make_shared<shell::ResourceTable>();
  PathGuard guard;
};

// ---- a folder swapped for a link while writes run -----------------------------------------

class SwappedFolder : public Hostile, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Hostile::SetUp();
    // The switch is a free function's setting and outlives the fixture, so the teardown puts it
    // back to false for later tests.
    shell::set_beneath_walk_only(GetParam());
  }
  void TearDown() override {
    shell::set_beneath_walk_only(false);
    Hostile::TearDown();
  }
};

// At any moment the name sub is either the real folder or the link leading outside, and it can
// change between a path check and the write. Single writes may be refused; what counts is that
// some succeed and none lands outside.
TEST_P(SwappedFolder, NoWriteLandsOutsideTheScope) {
  const fs::path sub = docs / "sub", link = docs / "sub.link";
  fs::create_directories(sub);
  fs::create_directory_symlink(outside, link);
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  // Folder and link trade places atomically, as fast as the kernel allows.
  std::thread flipper([&] {
    while (!stop) {
      // The exchange keeps both names in place throughout, so a write never fails merely because
      // sub is briefly absent. Counting successful swaps proves that the race took place.
      if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int written = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string path = (sub / ("f" + std::to_string(i) + ".bin")).string();
    Outcome result = Outcome::ok();
    // Four kinds of write take turns, 250 rounds each, so every one of them meets the swapping
    // folder.
    switch (i % 4) {
      case 0: result = write_base64_to_file(path, "QUJD", guard); break;
      case 1: {
        std::vector<std::string_view> chunks = {"x"};
        result = write_file_chunked(path, chunks, guard);
        break;
      }
      case 2: {
        std::vector<Base64FileRef> items = {{path, "QUJD"}};
        result = write_base64_to_files_batch(items, guard);
        break;
      }
      default: result = fs_call("write_text_file", {{"path", path}, {"data", "x"}});
    }
    written += result.is_ok();
  }
  // The thread uses local variables and must be joined before they go. For that reason the loop
  // above contains no assertion that could return early.
  stop = true;
  flipper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(written, 0);
  EXPECT_TRUE(fs::is_empty(outside)) << "a write went through the link";
}

INSTANTIATE_TEST_SUITE_P(Roads, SwappedFolder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "walk" : "openat2"; });

// ---- devices, FIFOs and links where files are expected -------------------------------------

// Runs `work` on its own thread; a FIFO it still waits on after 1 s gets a writer, so a
// failing test ends instead of hanging.
Outcome within_a_second(const std::function<Outcome()>& work, const fs::path& fifo) {
  // The work may refer to the caller's local variables. That holds because get below waits until
  // it has finished, even after a timeout.
  auto pending = std::async(std::launch::async, work);
  if (pending.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 1 s";
    // Opening a FIFO for both reading and writing succeeds on Linux without a partner, and it
    // releases an open that waits for either end. Closing it again gives a blocked reader its end
    // of file.
    int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return pending.get();
}

TEST_F(Hostile, DevicesFifosAndLinksAreRefusedAtOnce) {
  const fs::path fifo = docs / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", docs / "zero.png");
  // The device itself is allowed here, so only the file-type check stands in the way.
  scope->allow_file("/dev/zero");
  const std::string dev = "/dev/zero", pipe = fifo.string();

  // The error is compared by its beginning, so a case can pin the full reason or, as for some FIFO
  // writes, only the operation that failed.
  struct Case {
    const char* name;
    std::function<Outcome()> call;
    std::string expected_prefix;
  };
  auto chunked = [this](std::string p) {
    // The path is captured by value because the call runs long after this helper has returned. The
    // chunk list is built inside for the same reason: it must live as long as the write.
    return [this, p] {
      std::vector<std::string_view> chunks = {"x"};
      return write_file_chunked(p, chunks, guard);
    };
  };
  auto batch = [this](std::string p) {
    return [this, p] {
      std::vector<Base64FileRef> items = {{p, "QUJD"}};
      return write_base64_to_files_batch(items, guard);
    };
  };
  auto plugin = [this](const char* command, json args) {
    // The arguments are copied into the closure and copied again for each call, so running a case
    // does not use them up.
    return [this, command, args] { return fs_call(command, args); };
  };
  const Case cases[] = {
      {"read_file_as_base64 device", [&] { return read_file_as_base64(dev); }, "读取文件失败: not a regular file"},
      {"read_file_as_base64 fifo", [&] { return read_file_as_base64(pipe); }, "读取文件失败: not a regular file"},
      {"read_file_as_base64 link to device", [&] { return read_file_as_base64((docs / "zero.png").string()); },
       "读取文件失败: not a regular file"},
      {"process_file fifo", [&] { return process_large_data_kelv("process_file", pipe, std::nullopt); },
       "读取文件失败: not a regular file"},
      {"chunked device", chunked(dev), "创建文件失败: not a regular file"},
      {"chunked fifo", chunked(pipe), "创建文件失败: "},
      {"base64 fifo", [&] { return write_base64_to_file(pipe, "QUJD", guard); }, "写入文件失败: "},
      {"batch device", batch(dev), "写入文件失败 /dev/zero: not a regular file"},
      {"fs read_file device", plugin("read_file", {{"path", dev}}), "failed to open file at path: /dev/zero"},
      {"fs read_text_file fifo", plugin("read_text_file", {{"path", pipe}}), "failed to open file at path: " + pipe},
      {"fs lines fifo", plugin("read_text_file_lines", {{"path", pipe}}), "failed to open file at path: " + pipe},
      {"fs write_file fifo", plugin("write_file", {{"path", pipe}, {"data", json::array({1})}}),
       "failed to open file at path: " + pipe},
      {"fs write_text_file device", plugin("write_text_file", {{"path", dev}, {"data", "x"}}),
       "failed to open file at path: /dev/zero"},
      {"fs open fifo", plugin("open", {{"path", pipe}, {"options", {{"write", true}}}}),
       "failed to open file at path: " + pipe},
      {"fs truncate fifo", plugin("truncate", {{"path", pipe}}), "failed to truncate file at path: " + pipe},
      {"fs copy from device", plugin("copy_file", {{"fromPath", dev}, {"toPath", (docs / "copy").string()}}),
       "failed to copy file from path: /dev/zero"},
      {"export payload device",
       [&] {
         return export_categorized_project({(docs / "p1").string(), std::nullopt, dev, {}, std::nullopt}, {});
       },
       "读取 payload 文件失败: not a regular file"},
  };
  for (const auto& c : cases) {
    // The FIFO is handed over for the device cases too, where it does no harm. An endless read
    // from /dev/zero would not be released by it.
    auto result = within_a_second(c.call, fifo);
    ASSERT_FALSE(result.is_ok()) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.expected_prefix)) << c.name << ": " << result.error();
  }
  // The copy must be refused before its destination is created, not after an empty file has been
  // left behind.
  EXPECT_FALSE(fs::exists(docs / "copy"));

  // A file asset naming the device is one failure entry; the export goes on.
  auto exported = within_a_second(
      [&] {
        return export_categorized_project(
            {(docs / "p2").string(), "{}", std::nullopt, {}, std::vector<AssetFileRef>{{"a", dev, "image", "a.jpg"}}},
            {});
      },
      fifo);
  ASSERT_TRUE(exported.is_ok()) << exported.error();
  // The entry names the asset by its first field, "a", and an export with such a failure still
  // counts as successful.
  EXPECT_EQ(exported.value()["failures"], json::array({"复制资源失败 a: not a regular file"}));
}

TEST_F(Hostile, AnImportRefusesLinksAndFifosWhereTheLayoutHasFiles) {
  // The content lies outside the scope. The whole error text is compared below, so nothing from
  // this file can slip into the answer unnoticed.
  const fs::path secret = outside / "secret.json";
  write(secret, R"({"nodes":["secret"]})");
  struct Case {
    const char* name;
    // Puts the unwanted entry where the layout expects project.data.json, in a folder created
    // fresh for the case.
    std::function<void(const fs::path&)> plant;
    std::string expected;
  };
  const Case cases[] = {
      {"data file links outside", [&](const fs::path& d) { fs::create_symlink(secret, d / "project.data.json"); },
       "读取数据文件失败: Too many levels of symbolic links (os error 40)"},
      {"data file is a FIFO", [](const fs::path& d) { ::mkfifo((d / "project.data.json").c_str(), 0600); },
       "读取数据文件失败: not a regular file"},
  };
  for (const auto& c : cases) {
    const fs::path folder = docs / c.name;
    fs::create_directories(folder);
    c.plant(folder);
    auto result = within_a_second(
        [&] {
          return import_categorized_project({folder.string(), false}, {});
        },
        folder / "project.data.json");
    ASSERT_FALSE(result.is_ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }

  // FIFOs as the metadata and as an asset: the import answers, the asset is left out.
  const fs::path folder = docs / "fifos";
  // The data file is valid this time: it is the one part the import cannot do without, whereas bad
  // metadata or a bad asset must not stop it.
  write(folder / "project.data.json", R"({"nodes":[]})");
  fs::create_directories(folder / "assets");
  ASSERT_EQ(::mkfifo((folder / "project.meta.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "assets/a.png").c_str(), 0600), 0);
  // Both ways of importing must answer. Only the streaming result is checked for its asset_files
  // list, which has to be empty because the sole asset is a FIFO.
  for (bool stream : {false, true}) {
    auto result = within_a_second(
        [&] {
          return import_categorized_project({folder.string(), stream}, {});
        },
        folder / "project.meta.json");
    ASSERT_TRUE(result.is_ok()) << result.error();
    if (stream) {
      EXPECT_EQ(result.value()["asset_files"], json::array());
    }
  }
}

// ---- path bounds ---------------------------------------------------------------------------

TEST_F(Hostile, OverLongPathsAreRefusedWithTheScopesText) {
  // Sixty thousand short parts add 120,000 bytes, a depth that must end in an ordinary refusal
  // rather than exhaust the stack or throw.
  std::string deep = docs.string();
  for (int i = 0; i < 60000; ++i) deep += "/a";
  EXPECT_EQ(scope->check(deep), "forbidden path: " + deep);
  std::string many = docs.string();
  // The parts of the Documents path come on top of the limit, so the total is above it. The next
  // path does the same for the byte limit with one very long name.
  for (std::size_t i = 0; i < shell::kMaxPathParts; ++i) many += "/a";
  EXPECT_EQ(scope->check(many), "forbidden path: " + many);
  std::string wide = (docs / std::string(shell::kMaxPathBytes, 'x')).string();
  EXPECT_EQ(scope->check(wide), "forbidden path: " + wide);
  // Within both bounds the path is judged as usual.
  EXPECT_EQ(scope->check((docs / "a/b/c").string()), std::nullopt);
}

// ---- the file-work limit -------------------------------------------------------------------

TEST(WorkLimit, FileWorkNeverTakesThePoolAndASerialKindKeepsItsOrder) {
  // Eight threads against a limit of four: even with four jobs hanging, four threads remain for
  // other work.
  boost::asio::thread_pool pool(8);
  auto post = [&pool](std::function<void()> job) { boost::asio::post(pool, std::move(job)); };
  auto limit = std::make_shared<shell::WorkLimit>(4);
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::atomic<int> running{0}, peak{0}, done{0};
  // Twenty jobs that hang (as a FIFO once did) until released.
  for (int i = 0; i < 20; ++i) {
    limit->submit(post, [&] {
      int now = ++running;
      // Raises the peak to now unless another job has already recorded more. A failed exchange
      // reloads seen, so with now at 3 and seen at 2 it retries until 3 is stored or seen reaches
      // 3.
      for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      std::unique_lock lock(mutex);
      released.wait(lock, [&] { return open; });
      --running;
      ++done;
    });
  }
  // Other work on the same pool is still served.
  std::promise<void> served;
  boost::asio::post(pool, [&] { served.set_value(); });
  // The twenty jobs are still blocked here, so an answer in time shows that they do not occupy the
  // whole pool.
  EXPECT_EQ(served.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  {
    std::lock_guard lock(mutex);
    // The flag changes under the mutex, so a job cannot test it, miss the notification and then
    // sleep forever.
    open = true;
  }
  released.notify_all();

  auto serial = std::make_shared<shell::WorkLimit>(1);
  std::vector<int> order;
  std::promise<void> last;
  for (int i = 0; i < 50; ++i)
    serial->submit(post, [&, i] {
      order.push_back(i);
      if (i == 49) last.set_value();
    });
  last.get_future().wait();
  // Joining waits for the pool's outstanding work, so the counters and the order are final when
  // they are read below.
  pool.join();
  EXPECT_EQ(done.load(), 20);
  EXPECT_LE(peak.load(), 4);
  std::vector<int> expected(50);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

}  // namespace

}  // namespace corvalendix
