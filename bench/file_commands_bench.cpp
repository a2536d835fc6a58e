// Export writes: a base64 batch of 50 files of 4 MB against `base64 -d` of each file, and a
// 200 MB text in 1 MB chunks against `cat`, all writing to the same folder in the same run;
// and read_file_as_base64 of 256 MiB against `base64 -w0` of the same file.
// Only the writing is timed; inputs are prepared first. Usage: file_commands_bench [folder]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "commands/file_commands.hpp"
#include "commands/file_data_url.hpp"

// Prepares random inputs, then times the app's write and read commands against base64 and cat
// child processes handling the same data. main keeps everything under one fresh folder: in holds
// the inputs, ours and ref the outputs of the two sides. The writing workloads swap their order
// from run to run, and the first run also compares the outputs byte by byte, outside the timed
// calls. A failure in either side ends the process through fail, so a printed ratio rests on
// completed work.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50;
// 4194304 bytes; 50 such files add up to the same 200 MiB as the text below.
constexpr std::size_t kFileBytes = 4u << 20;
constexpr std::size_t kTextBytes = 200u << 20;
constexpr std::size_t kChunkBytes = 1u << 20;
// Odd, so the median is the true middle sample: index 3 of 7.
constexpr int kRuns = 7;

// Takes a copy because the caller still needs the samples for their minimum. v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `argv` with stdout sent to a new `out` file and waits for it.
bool run_to_file(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened in the child as its stdout; the parent's own descriptors are untouched.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // The pointers borrow from argv's strings, which outlive the spawn call; the cast only meets the
  // char* signature.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // Looks args[0] up in PATH. The error comes back as the return value, not through errno.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // Death by a signal counts as failure too, as does status 127 from a child that could not start
  // the program.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Empties the folder but keeps it, so ours/assets is absent again when a batch write begins.
void clear_outputs(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

bool same_files(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  // The form with both end iterators also returns false when one file is merely a prefix of the
  // other.
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "file_commands_bench: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  std::string tmpl = (base / "corv-file-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) fail("cannot create a folder in " + base.string());
  // Read only after mkdtemp, which has put the real name into tmpl.
  const fs::path root = tmpl, in = root / "in", ours = root / "ours", ref = root / "ref";
  fs::create_directories(in);
  fs::create_directories(ours);
  fs::create_directories(ref);

  // Inputs: the page's data URLs in memory, the same base64 as files for the reference.
  std::mt19937_64 gen(42);
  std::vector<std::string> urls, ours_paths;
  std::string raw(kFileBytes, '\0');
  for (int i = 0; i < kFiles; ++i) {
    for (std::size_t j = 0; j < raw.size(); j += 8) {
      auto v = gen();
      // The min guards the tail when the size is not a multiple of 8.
      std::memcpy(raw.data() + j, &v, std::min<std::size_t>(8, raw.size() - j));
    }
    // Base64 gives 4 characters per started group of 3 bytes, and EVP_EncodeBlock adds a NUL:
    // 4194304 bytes need 4 * 1398102 + 1 = 5592409.
    std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    // n leaves out the NUL, so this trims it off.
    b64.resize(static_cast<std::size_t>(n));
    std::ofstream(in / ("f" + std::to_string(i) + ".b64"), std::ios::binary) << b64;
    urls.push_back("data:application/octet-stream;base64," + b64);
    ours_paths.push_back((ours / ("assets/f" + std::to_string(i) + ".bin")).string());
  }
  std::vector<corvalendix::Base64FileRef> items;
  for (int i = 0; i < kFiles; ++i) items.push_back({ours_paths[i], urls[i]});

  std::string text(kTextBytes, '\0');
  const char* alphabet = "{}[]\":,0123456789abcdefghijklmnopqrstuvwxyz 中文";
  const std::size_t alen = std::strlen(alphabet);
  // Picks single bytes, so those of the multi-byte characters land apart; the result is filler,
  // not valid JSON or UTF-8.
  for (auto& c : text) c = alphabet[gen() % alen];
  std::ofstream(in / "project.json", std::ios::binary) << text;
  // These are views into text, 200 of 1 MiB each, so text must not change or go away while they
  // are in use.
  std::vector<std::string_view> chunks;
  for (std::size_t off = 0; off < text.size(); off += kChunkBytes)
    chunks.push_back(std::string_view(text).substr(off, kChunkBytes));
  const std::string text_out = (ours / "project.json").string();

  // Passes any path to shell::whole_path without a check of its own.
  corvalendix::PathGuard allow = [](const std::string& p) -> corvalendix::Result<shell::BeneathPath> {
    return shell::whole_path(p);
  };
  auto ms_of = [](auto&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto batch_ours = [&] {
    auto out = corvalendix::write_base64_to_files_batch(items, allow);
    if (!out.is_ok()) fail(out.error());
  };
  auto batch_ref = [&] {
    for (int i = 0; i < kFiles; ++i)
      if (!run_to_file({"base64", "-d", (in / ("f" + std::to_string(i) + ".b64")).string()},
                       (ref / ("f" + std::to_string(i) + ".bin")).string()))
        fail("base64 -d failed");
  };
  auto text_ours = [&] {
    auto out = corvalendix::write_file_chunked(text_out, chunks, allow);
    if (!out.is_ok()) fail(out.error());
  };
  auto text_ref = [&] {
    if (!run_to_file({"cat", (in / "project.json").string()}, (ref / "project.json").string())) fail("cat failed");
  };

  // Each run starts from empty output folders; the order alternates so neither side always
  // meets the page cache the other left behind.
  std::vector<double> t_batch_ours, t_batch_ref, t_text_ours, t_text_ref;
  for (int run = 0; run < kRuns; ++run) {
    clear_outputs(ours);
    clear_outputs(ref);
    // With 7 runs, ours goes first in four and the reference in three.
    if (run % 2 == 0) {
      t_batch_ours.push_back(ms_of(batch_ours));
      t_batch_ref.push_back(ms_of(batch_ref));
      t_text_ours.push_back(ms_of(text_ours));
      t_text_ref.push_back(ms_of(text_ref));
    } else {
      t_batch_ref.push_back(ms_of(batch_ref));
      t_batch_ours.push_back(ms_of(batch_ours));
      t_text_ref.push_back(ms_of(text_ref));
      t_text_ours.push_back(ms_of(text_ours));
    }
    if (run == 0) {
      for (int i = 0; i < kFiles; ++i)
        if (!same_files(ours_paths[i], ref / ("f" + std::to_string(i) + ".bin"))) fail("batch bytes differ");
      if (!same_files(text_out, ref / "project.json")) fail("text bytes differ");
    }
  }

  auto report = [](const char* what, const std::vector<double>& o, const char* against, const std::vector<double>& r) {
    // The ratio is ours over reference: 300 ms against 200 ms prints 1.50, so below 1 means ours
    // is faster.
    double mo = median(o), mr = median(r);
    std::printf("%-42s %7.1f ms (best %6.1f)   %-9s %7.1f ms (best %6.1f)   ratio %.2f\n", what, mo,
                *std::min_element(o.begin(), o.end()), against, mr, *std::min_element(r.begin(), r.end()), mo / mr);
  };
  std::printf("medians of %d runs, writing to %s\n", kRuns, root.c_str());
  report("write_base64_to_files_batch 50 x 4 MB", t_batch_ours, "base64 -d", t_batch_ref);
  report("write_file_chunked 200 MB, 1 MB chunks", t_text_ours, "cat", t_text_ref);

  // Reading a large file as a data URL; the file is in the page cache for both sides.
  {
    const fs::path big = in / "big.bin";
    {
      std::string bytes(256u << 20, '\0');
      // Only every eighth byte is random and the rest stay zero; the length of the base64 text
      // depends on the size alone.
      for (std::size_t i = 0; i < bytes.size(); i += 8) bytes[i] = static_cast<char>(gen());
      std::ofstream(big, std::ios::binary) << bytes;
    }
    std::vector<double> t_read_ours, t_read_ref;
    for (int run = 0; run < kRuns; ++run) {
      t_read_ref.push_back(ms_of([&] {
        if (!run_to_file({"base64", "-w0", big.string()}, (ref / "big.b64").string())) fail("base64 -w0 failed");
      }));
      // The result is a local of the lambda, so freeing it is part of the measured time.
      t_read_ours.push_back(ms_of([&] {
        auto out = corvalendix::read_file_as_base64(big.string());
        if (!out.is_ok()) fail(out.error());
      }));
    }
    report("read_file_as_base64 256 MiB", t_read_ours, "base64 -w0", t_read_ref);
  }
  fs::remove_all(root);
  return 0;
}
