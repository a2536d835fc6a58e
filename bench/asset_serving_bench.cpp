// Time to answer the largest embedded asset, against `brotli -d` of the same stream.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config/embedded_assets.hpp"

// Times serve_asset_request on the bundle entry with the greatest size, against a shell running
// brotli -d on the same compressed bytes. main copies those bytes from the blob to a file in a
// fresh temporary folder, runs both sides 21 times through median_ms, then prints the two medians
// and their ratio. The reference time includes starting the shell and the brotli process.
CORVALENDIX_DECLARE_ASSET_BUNDLE(ui_assets);

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy. v must not be empty; an even count gives the upper middle value, so four
// samples return index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(t);
}

}  // namespace

int main() {
  const auto& bundle = ui_assets_bundle();
  const corvalendix::config::AssetEntry* largest = nullptr;
  for (const auto& e : bundle.entries)
    if (!largest || e.size > largest->size) largest = &e;
  if (!largest) {
    std::fprintf(stderr, "no embedded assets\n");
    return 1;
  }
  std::string key(largest->key);
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/corv-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string stream_path = std::string(dir) + "/asset.br";
  {
    // The inner scope closes the file, so its bytes are flushed before brotli opens it.
    std::ofstream out(stream_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bundle.blob + largest->offset), std::streamsize(largest->compressed_size));
  }
  const int runs = 21;
  std::size_t answered = 0;
  double ours = median_ms(runs, [&] {
    auto asset = corvalendix::config::serve_asset_request(bundle, key);
    answered = asset ? asset->bytes.size() : 0;
  });
  std::string command = "brotli -d -c '" + stream_path + "' > /dev/null";
  double reference = median_ms(runs, [&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "brotli -d failed\n");
  });
  std::printf("largest asset: %s (%zu bytes compressed, %zu bytes answered)\n", key.c_str(),
              std::size_t(largest->compressed_size), answered);
  std::printf("serve_asset_request: %.2f ms (median of %d)\n", ours, runs);
  std::printf("brotli -d (process): %.2f ms (median of %d)\n", reference, runs);
  std::printf("ratio ours / brotli -d: %.2f\n", ours / reference);
  std::remove(stream_path.c_str());
  rmdir(dir);
  return 0;
}
