// Project containers and media work against the command-line tools doing the same job in
// the same run: export by file reference vs cp + sha256sum, inline export vs base64 -d +
// sha256sum, streaming import vs sha256sum -c, read_file_as_base64 vs base64 -w0, and
// process_large_data_kelv vs vipsthumbnail (wall time and peak memory of a process each).
// Work files go to $BENCH_DIR (default: the system temporary folder); 2.5 GB free needed.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <vips/vips8>

#include "commands/file_data_url.hpp"
#include "commands/image_processing.hpp"
#include "commands/project_export.hpp"
#include "commands/project_import.hpp"
#include "net/base64.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times project export, import, file reading and image re-encoding against command-line tools on
// the same inputs, and prints medians with their ratio. Tool runs go through run_process, which
// sends the arguments over a pipe to a launcher process; the launcher forks the command and sends
// back its time and peak memory. The app's commands run inside this process under timed, except
// the image work, which restarts this program with --kelv to get a peak of its own. start_launcher
// must run before anything large is loaded, and the import part reads the container that the last
// export run left.
constexpr int kRuns = 3;
constexpr std::size_t kAssetFiles = 16;
constexpr std::size_t kAssetBytes = 128u << 20;  // 16 × 128 MiB = 2 GiB
constexpr std::size_t kInlineAssets = 8;
constexpr std::size_t kInlineBytes = 24u << 20;
constexpr std::size_t kReadBytes = 256u << 20;

// Crosses the launcher's pipe as raw bytes, so it must stay trivially copyable. A negative ms
// marks a failed command. max_rss_kb is ru_maxrss, which Linux gives in KiB.
struct Run {
  double ms;
  long max_rss_kb;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// v must not be empty; with kRuns = 3 this returns the second smallest sample.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs argv, timed from fork to exit, with its peak resident memory. Called only in the
// launcher, so the figure starts from the launcher's small size.
Run spawn_and_wait(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent by fork.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage would give the largest peak over
  // all children so far.
  wait4(pid, &status, 0, &usage);
  double ms = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
  return {ms, usage.ru_maxrss};
}

// A forked child starts with its parent's resident size as its peak, so children are
// started by a launcher forked while the bench is still small.
struct Launcher {
  // Requests go out through to and results come back through from; both are -1 until
  // start_launcher has run.
  int to = -1, from = -1;
};
Launcher launcher;

// A pipe may deliver fewer bytes than asked for, so this loops until n have arrived. End of file
// or an error returns false, possibly with part of the data already stored.
bool read_full(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n) {
    ssize_t got = read(fd, c, n);
    if (got <= 0) return false;
    c += got, n -= static_cast<std::size_t>(got);
  }
  return true;
}

void start_launcher() {
  // down carries requests to the launcher, up carries results back.
  int down[2], up[2];
  if (pipe(down) || pipe(up)) std::exit(1);
  if (fork() == 0) {
    // The child must close its copy of down's write end; while it held one, its own read would
    // never see end of file and it would outlive the bench.
    close(down[1]), close(up[0]);
    // A request is a 32-bit argument count, then a 32-bit length and the bytes of each argument.
    // Native byte order will do, since both ends are the same program. The loop ends when the
    // bench exits and the pipe closes.
    for (std::uint32_t count; read_full(down[0], &count, sizeof count);) {
      std::vector<std::string> argv(count);
      for (auto& a : argv) {
        std::uint32_t len;
        read_full(down[0], &len, sizeof len);
        a.resize(len);
        read_full(down[0], a.data(), len);
      }
      Run r = spawn_and_wait(argv);
      if (write(up[1], &r, sizeof r) != sizeof r) _exit(1);
    }
    _exit(0);
  }
  close(down[0]), close(up[1]);
  launcher = {down[1], up[0]};
}

// Must build the same layout that start_launcher reads. It blocks until the command has ended, and
// replies carry no identifier, so only one request may be under way at a time.
Run run_process(const std::vector<std::string>& argv) {
  std::string msg;
  auto put = [&](const void* p, std::size_t n) { msg.append(static_cast<const char*>(p), n); };
  std::uint32_t count = static_cast<std::uint32_t>(argv.size());
  put(&count, sizeof count);
  for (const auto& a : argv) {
    std::uint32_t len = static_cast<std::uint32_t>(a.size());
    put(&len, sizeof len);
    put(a.data(), a.size());
  }
  Run r{};
  if (write(launcher.to, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()) ||
      !read_full(launcher.from, &r, sizeof r) || r.ms < 0) {
    // The last argument is the telling one for sh: it is the whole script.
    std::fprintf(stderr, "failed: %s\n", argv.back().c_str());
    std::exit(1);
  }
  return r;
}

// The time includes starting the shell, and the status is that of the script, so steps joined with
// && fail as a whole.
Run sh(const std::string& script) { return run_process({"/bin/sh", "-c", script}); }

double timed(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return ms_since(start);
}

void fill(const fs::path& p, std::size_t size, std::uint64_t seed) {
  // 131072 words of 8 bytes make a 1 MiB block, so a 128 MiB file takes 128 rounds.
  std::vector<std::uint64_t> block(1 << 17);
  std::ofstream out(p, std::ios::binary);
  for (std::size_t written = 0; written < size;) {
    for (auto& w : block) {
      // A xorshift step: the next state depends only on the last, so a given seed repeats the same
      // file. The seed must not be 0, which would stay 0 and fill the file with zeros.
      seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
      w = seed;
    }
    // Cuts the last block when size is not a whole number of MiB.
    std::size_t n = std::min(size - written, block.size() * sizeof(block[0]));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void require_ok(const shell::Outcome& out, const char* what) {
  if (!out.is_ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, out.error().c_str());
    std::exit(1);
  }
  // A command may succeed overall and still list items under "failures"; a non-empty list ends the
  // bench as well. Results that are not objects have no such list and pass.
  if (out.value().is_object() && !out.value().value("failures", shell::json::array()).empty()) {
    std::fprintf(stderr, "%s reported failures: %s\n", what, out.value()["failures"].dump().c_str());
    std::exit(1);
  }
}

void report(const char* name, double ours, double reference, const char* against) {
  std::printf("%-34s ours %9.1f ms   %-28s %9.1f ms   ratio %.2f\n", name, ours, against, reference, ours / reference);
}

// Keeps a path with spaces as one word in the sh scripts; the path itself must hold no single
// quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// `--kelv <base64 file> <options> <timing file>`: one re-encode in a process of its own, for
// its peak memory. The time inside the command goes to the timing file: in the app the
// process is running already and the text arrives in memory.
int kelv_child(const char* b64_file, const char* options, const char* timing_file) {
  auto text = slurp(b64_file);
  // The clock starts after the file has been read, so loading the text is left out of the figure.
  auto start = Clock::now();
  auto out = corvalendix::process_large_data_kelv("process_image", text, std::string(options));
  double ms = ms_since(start);
  if (!out.is_ok()) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    return 1;
  }
  // The temporary stream closes at the end of this statement, so the parent finds the number on
  // disk once the child has exited.
  std::ofstream(timing_file) << ms;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the launcher and the work folder, so the child's peak memory holds none of the
  // bench's own setup.
  if (argc == 5 && std::string(argv[1]) == "--kelv") return kelv_child(argv[2], argv[3], argv[4]);
  // BENCH_IMAGES_ONLY=1 runs the re-encoding part alone.
  const bool files = !std::getenv("BENCH_IMAGES_ONLY");
  // The launcher starts this through execvp, so argv[0] must still lead to the program from the
  // current folder.
  const char* self = argv[0];
  start_launcher();
  fs::path base = std::getenv("BENCH_DIR") ? fs::path(std::getenv("BENCH_DIR")) : fs::temp_directory_path();
  std::string tmpl = (base / "corv-container-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path work = tmpl;
  std::printf("work folder %s\n", work.c_str());

  if (files) {
    // ---- export of 2 GiB by file reference vs cp + sha256sum --------------------------------
    const fs::path src = work / "src";
    fs::create_directories(src);
    std::vector<corvalendix::AssetFileRef> refs;
    std::string src_list;
    for (std::size_t i = 0; i < kAssetFiles; ++i) {
      fs::path f = src / ("clip" + std::to_string(i));
      // Adding i gives the 16 files different seeds and so different contents.
      fill(f, kAssetBytes, 0x9E3779B97F4A7C15ull + i);
      refs.push_back({"clip" + std::to_string(i), f.string(), "video", "clip.mp4"});
      src_list += " " + quoted(f);
    }
    sh("cat" + src_list + " > /dev/null");  // both sides start from a warm cache
    const std::string payload = R"({"version":"3.0-container","nodes":[],"connections":[],"groups":[]})";
    std::vector<double> ours, reference;
    for (int r = 0; r < kRuns; ++r) {
      fs::path ref_dst = work / "cp-out", our_dst = work / "export-out";
      // Old outputs are removed before either clock starts, so deleting up to 2 GiB is not
      // counted.
      fs::remove_all(ref_dst);
      fs::remove_all(our_dst);
      fs::create_directories(ref_dst);
      reference.push_back(
          sh("cp" + src_list + " " + quoted(ref_dst) + " && sha256sum " + quoted(ref_dst) + "/* > /dev/null").ms);
      corvalendix::ExportRequest request{our_dst.string(), payload, std::nullopt, {}, refs};
      ours.push_back(timed([&] { require_ok(corvalendix::export_categorized_project(request, {}), "export"); }));
    }
    report("export 2 GiB by file reference", median(ours), median(reference), "cp + sha256sum");

    // ---- streaming import of that container vs sha256sum -c ---------------------------------
    const fs::path container = work / "export-out";
    // The list holds names relative to the container, which is why the check below also changes
    // into that folder first.
    sh("cd " + quoted(container) + " && sha256sum project.data.json project.meta.json assets/* > " +
       quoted(work / "sums.sha256"));
    ours.clear(), reference.clear();
    for (int r = 0; r < kRuns; ++r) {
      reference.push_back(
          sh("cd " + quoted(container) + " && sha256sum --quiet -c " + quoted(work / "sums.sha256")).ms);
      ours.push_back(timed([&] {
        require_ok(corvalendix::import_categorized_project({container.string(), true}, {}), "import");
      }));
    }
    report("streaming import, 2 GiB verified", median(ours), median(reference), "sha256sum -c");
    // Drops the 2 GiB copy and the 2 GiB of sources before the next part writes its own files.
    fs::remove_all(work / "cp-out");
    fs::remove_all(src);

    // ---- inline export vs base64 -d + write + sha256sum -------------------------------------
    std::vector<corvalendix::AssetData> inline_assets;
    const fs::path b64_dir = work / "b64";
    fs::create_directories(b64_dir);
    // Grows into one chain joined with &&: make the folder, decode the 8 files, then hash them.
    // Any failed step fails the run.
    std::string decode_script = "mkdir -p " + quoted(work / "b64-out");
    for (std::size_t i = 0; i < kInlineAssets; ++i) {
      fs::path raw = work / "raw.bin";
      fill(raw, kInlineBytes, 77 + i);
      auto bytes = slurp(raw);
      auto text = corvalendix::base64::encode(
          std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
      fs::path b64 = b64_dir / ("a" + std::to_string(i) + ".b64");
      // The file gets bare base64, which is what base64 -d reads; the data URL prefix goes only
      // into the app's input.
      std::ofstream(b64, std::ios::binary) << text;
      decode_script += " && base64 -d " + quoted(b64) + " > " + quoted(work / "b64-out" / ("a" + std::to_string(i)));
      // 24 MiB of bytes become 32 MiB of text (4 characters per 3 bytes), about 256 MiB for all
      // eight.
      inline_assets.push_back({"a" + std::to_string(i), "data:video/mp4;base64," + text, "video", "a.mp4"});
    }
    decode_script += " && sha256sum " + quoted(work / "b64-out") + "/* > /dev/null";
    ours.clear(), reference.clear();
    for (int r = 0; r < kRuns; ++r) {
      fs::remove_all(work / "b64-out");
      fs::remove_all(work / "inline-out");
      reference.push_back(sh(decode_script).ms);
      // Built before the clock starts, so preparing the request is not part of the time.
      corvalendix::ExportRequest request{(work / "inline-out").string(), payload, std::nullopt, inline_assets,
                                         std::nullopt};
      ours.push_back(timed([&] { require_ok(corvalendix::export_categorized_project(request, {}), "inline export"); }));
    }
    report("inline export, 8 x 24 MiB", median(ours), median(reference), "base64 -d + sha256sum");
    inline_assets.clear();
    fs::remove_all(work / "b64-out");
    fs::remove_all(work / "inline-out");
    fs::remove_all(b64_dir);

    // ---- read_file_as_base64 vs base64 -w0 ---------------------------------------------------
    const fs::path clip = work / "clip.mp4";
    fill(clip, kReadBytes, 5);
    ours.clear(), reference.clear();
    for (int r = 0; r < kRuns; ++r) {
      // The reference throws its text away, while the app's command builds its result in memory.
      reference.push_back(sh("base64 -w0 " + quoted(clip) + " > /dev/null").ms);
      ours.push_back(timed([&] { require_ok(corvalendix::read_file_as_base64(clip.string()), "read"); }));
    }
    report("read_file_as_base64, 256 MiB", median(ours), median(reference), "base64 -w0");
    fs::remove(clip);
  }

  // ---- process_large_data_kelv vs vipsthumbnail -------------------------------------------
  if (VIPS_INIT(self)) return 1;
  // suffix also picks the format, because libvips chooses the encoder from the file name.
  struct Picture {
    const char* name;
    int w, h;
    const char* suffix;
  };
  for (const auto& pic :
       {Picture{"4000x3000 PNG", 4000, 3000, ".png"}, Picture{"8000x8000 JPEG", 8000, 8000, ".jpg"}}) {
    fs::path file = work / (std::string("picture") + pic.suffix);
    {
      // A photo-like picture: smooth gradients with grain, so neither codec gets it for free.
      vips::VImage xy = vips::VImage::xyz(pic.w, pic.h);
      // xyz stores each pixel's own coordinates, x in band 0 and y in band 1. Scaling by 255 /
      // width makes red rise from left to right: x = 2000 of 4000 gives 127.5. Green does the same
      // from top to bottom.
      vips::VImage r = (xy[0] * (255.0 / pic.w)), g = (xy[1] * (255.0 / pic.h));
      vips::VImage noise = vips::VImage::gaussnoise(pic.w, pic.h, vips::VImage::option()->set("sigma", 12.0));
      // One noise image goes into all three bands, so the grain is grey. The cast to 8 bits clips
      // sums that fall outside 0 to 255.
      vips::VImage rgb = (r + noise).bandjoin(g + noise).bandjoin((r + g) / 2 + noise).cast(VIPS_FORMAT_UCHAR);
      rgb.write_to_file(file.c_str());
    }
    auto bytes = slurp(file);
    fs::path b64 = work / "picture.b64";
    std::ofstream(b64, std::ios::binary) << corvalendix::base64::encode(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    std::vector<double> our_ms, ref_ms;
    long our_rss = 0, ref_rss = 0;
    for (int r = 0; r < kRuns; ++r) {
      auto ref = run_process({"vipsthumbnail", file.string(), "--size", "2048x2048", "-o",
                              (work / "thumb.jpg").string() + "[Q=75,subsample_mode=off,strip]"});
      // Runs through the launcher like the reference, so both memory peaks start from the same
      // small size.
      auto our = run_process({self, "--kelv", b64.string(), "{}", (work / "timing").string()});
      // Our time is the one the child wrote, without process start or file reading; the reference
      // counts its whole run.
      ref_ms.push_back(ref.ms), our_ms.push_back(std::stod(slurp(work / "timing")));
      // Memory keeps the worst run, not the median.
      ref_rss = std::max(ref_rss, ref.max_rss_kb), our_rss = std::max(our_rss, our.max_rss_kb);
    }
    std::string name = std::string("process_image ") + pic.name;
    report(name.c_str(), median(our_ms), median(ref_ms), "vipsthumbnail (whole run)");
    // KiB become whole MiB here, but the ratio uses the unrounded figures and prints 0.00 if the
    // reference has none.
    std::printf("%-34s peak memory ours %ld MiB, vipsthumbnail %ld MiB, ratio %.2f\n", "", our_rss / 1024,
                ref_rss / 1024, ref_rss ? double(our_rss) / double(ref_rss) : 0.0);
    fs::remove(file);
    fs::remove(b64);
  }

  fs::remove_all(work);
  return 0;
}
