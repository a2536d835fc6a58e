// Export writes: a base64 batch of 50 files of 4 MB against `base64 -d` of each file, and a
// 200 MB text in 1 MB chunks against `cat`, all writing to the same folder in the same run.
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

#include "lib/file_commands.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 50;
constexpr std::size_t kFileBytes = 4u << 20;
constexpr std::size_t kTextBytes = 200u << 20;
constexpr std::size_t kChunkBytes = 1u << 20;
constexpr int kRuns = 7;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs `argv` with stdout sent to a new `out` file and waits for it.
bool run_to_file(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void clear_outputs(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

bool same_files(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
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
      std::memcpy(raw.data() + j, &v, std::min<std::size_t>(8, raw.size() - j));
    }
    std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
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
  for (auto& c : text) c = alphabet[gen() % alen];
  std::ofstream(in / "project.json", std::ios::binary) << text;
  std::vector<std::string_view> chunks;
  for (std::size_t off = 0; off < text.size(); off += kChunkBytes)
    chunks.push_back(std::string_view(text).substr(off, kChunkBytes));
  const std::string text_out = (ours / "project.json").string();

  auto allow = [](const std::string&) { return std::optional<std::string>(); };
  std::vector<double> batch_ours, batch_ref, text_ours, text_ref;
  for (int run = 0; run < kRuns; ++run) {
    clear_outputs(ours);
    clear_outputs(ref);
    auto t0 = Clock::now();
    auto out = corvalendix::write_base64_to_files_batch(items, allow);
    auto t1 = Clock::now();
    if (!out.is_ok()) fail(out.error());
    for (int i = 0; i < kFiles; ++i)
      if (!run_to_file({"base64", "-d", (in / ("f" + std::to_string(i) + ".b64")).string()},
                       (ref / ("f" + std::to_string(i) + ".bin")).string()))
        fail("base64 -d failed");
    auto t2 = Clock::now();
    out = corvalendix::write_file_chunked(text_out, chunks, allow);
    auto t3 = Clock::now();
    if (!out.is_ok()) fail(out.error());
    if (!run_to_file({"cat", (in / "project.json").string()}, (ref / "project.json").string())) fail("cat failed");
    auto t4 = Clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    batch_ours.push_back(ms(t0, t1));
    batch_ref.push_back(ms(t1, t2));
    text_ours.push_back(ms(t2, t3));
    text_ref.push_back(ms(t3, t4));
    if (run == 0) {
      for (int i = 0; i < kFiles; ++i)
        if (!same_files(ours_paths[i], ref / ("f" + std::to_string(i) + ".bin"))) fail("batch bytes differ");
      if (!same_files(text_out, ref / "project.json")) fail("text bytes differ");
    }
  }

  auto report = [](const char* what, double o, double r, const char* against) {
    std::printf("%-44s %8.1f ms   %-10s %8.1f ms   ratio %.2f\n", what, o, against, r, o / r);
  };
  std::printf("medians of %d runs, writing to %s\n", kRuns, root.c_str());
  report("write_base64_to_files_batch 50 x 4 MB", median(batch_ours), median(batch_ref), "base64 -d");
  report("write_file_chunked 200 MB in 1 MB chunks", median(text_ours), median(text_ref), "cat");
  fs::remove_all(root);
  return 0;
}
