// The user interface compiled into the executable: a read-only table of Brotli streams made at
// build time by tools/embed_assets, looked up by a perfect hash and decompressed per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace corvalendix::config {

struct AssetEntry {
  std::string_view key;          // "/assets/flux bai-X.webp": raw UTF-8, leading "/"
  std::uint64_t offset;          // of the Brotli stream in the blob; shared by identical files
  std::uint64_t compressed_size;
  std::uint64_t size;            // decompressed
};

// Points into the executable's read-only data; nothing is copied at start.
struct AssetBundle {
  const unsigned char* blob = nullptr;
  std::size_t blob_size = 0;
  std::span<const AssetEntry> entries;           // sorted by key
  std::span<const std::uint32_t> displacements;  // one per perfect-hash bucket
  std::span<const std::uint32_t> slots;          // slot -> index into entries
  std::uint64_t hash_key = 0;
};

// Declares the accessor that the generated table of a prefix defines.
#define CORVALENDIX_DECLARE_ASSET_BUNDLE(prefix) \
  const ::corvalendix::config::AssetBundle& prefix##_bundle()

// The entry of an exact key ("/index.html"), or null.
const AssetEntry* find_asset(const AssetBundle& bundle, std::string_view key);

// The entry's bytes; nothing (and an error logged) when its stream is corrupt.
std::optional<std::string> decompress_asset(const AssetBundle& bundle, const AssetEntry& entry);

// The content's signature where it has one (WebP, WebAssembly), else the key's extension.
std::string media_type_for(std::string_view key, std::string_view bytes);

// Answers a request path of the app origin ("/cinema/f11.webp?x#y"), falling back to
// "index.html" for paths that are no key; nothing when even that is missing or corrupt.
std::optional<shell::Asset> serve_asset_request(const AssetBundle& bundle, std::string_view request_path);

class EmbeddedAssetProvider final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssetProvider(const AssetBundle& bundle) : bundle_(bundle) {}
  std::optional<shell::Asset> serve(std::string_view request_path) const override {
    return serve_asset_request(bundle_, request_path);
  }
  const AssetBundle& bundle() const { return bundle_; }

 private:
  const AssetBundle& bundle_;
};

}  // namespace corvalendix::config
