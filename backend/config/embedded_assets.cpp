/*
 * Turns a request path into the bytes and media type of an asset held in the executable. The path
 * loses its origin, query and fragment, is percent-decoded and becomes a short list of candidate
 * keys. The first candidate found in the perfect-hash table is decompressed and typed. No result
 * is kept between requests, so asking again decompresses again.
 */
#include "config/embedded_assets.hpp"

#include <array>
#include <utility>

#include <brotli/decode.h>

#include "core/media_types.hpp"
#include "config/asset_hash.hpp"
#include "shell/logging.hpp"

namespace corvalendix::config {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing for a malformed escape ("%zz", a trailing "%").
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the input: "%41" becomes "A", while "%4" at the end is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// The path after the origin, without query and fragment.
std::string_view request_path_only(std::string_view request) {
  if (!request.empty() && request.front() != '/') {
    if (auto scheme = request.find("://"); scheme != std::string_view::npos) {
      request.remove_prefix(scheme + 3);
      auto start = request.find_first_of("/?#");
      request = start == std::string_view::npos ? std::string_view{} : request.substr(start);
    }
  }
  return request.substr(0, request.find_first_of("?#"));
}

bool starts_with_bytes(std::string_view bytes, std::size_t at, std::string_view signature) {
  return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
}

}  // namespace

const AssetEntry* find_asset(const AssetBundle& bundle, std::string_view key) {
  // The hash takes remainders by both sizes, so an empty table must be turned away before the
  // lookup divides by zero.
  if (bundle.slots.empty() || bundle.displacements.empty()) return nullptr;
  const std::uint32_t index = perfect_hash_candidate(key, bundle.hash_key, bundle.displacements, bundle.slots);
  if (index >= bundle.entries.size()) return nullptr;
  const AssetEntry& entry = bundle.entries[index];
  // A key outside the table still hashes to some slot, so only this comparison tells a hit from a
  // stranger.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> decompress_asset(const AssetBundle& bundle, const AssetEntry& entry) {
  // Checking the offset first keeps the subtraction from wrapping. With a blob of 100 bytes,
  // offset 90 and size 20 fail because 20 exceeds the 10 bytes left.
  if (entry.offset > bundle.blob_size || entry.compressed_size > bundle.blob_size - entry.offset) {
    shell::log("app_lib")->error("asset {} lies outside the embedded data ({} + {} > {})", entry.key, entry.offset,
                                 entry.compressed_size, bundle.blob_size);
    return std::nullopt;
  }
  std::string out(entry.size, '\0');
  std::size_t decoded = out.size();
  // An empty buffer still needs a valid pointer for the decoder.
  std::uint8_t scratch = 0;
  auto* target = out.empty() ? &scratch : reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult result = BrotliDecoderDecompress(entry.compressed_size, bundle.blob + entry.offset,
                                                             &decoded, target);
  // The decoder takes the buffer's capacity in decoded and leaves the count written there. A
  // stream that is too long fails in the decoder; one that is too short is caught by the count.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    shell::log("app_lib")->error("asset {} has a corrupt Brotli stream ({} of {} bytes decoded)", entry.key,
                                 result == BROTLI_DECODER_RESULT_SUCCESS ? decoded : 0, entry.size);
    return std::nullopt;
  }
  return out;
}

std::string media_type_for(std::string_view key, std::string_view bytes) {
  // Content wins over the name, so WebP bytes stored under a ".png" key are served as image/webp.
  if (starts_with_bytes(bytes, 0, "RIFF") && starts_with_bytes(bytes, 8, "WEBP")) return "image/webp";
  if (starts_with_bytes(bytes, 0, std::string_view("\0asm", 4))) return "application/wasm";

  static constexpr std::string_view kKnown[] = {"html", "js",   "mjs",  "css",   "svg", "txt", "json", "png", "jpg",
                                                "jpeg", "webp", "wasm", "woff2", "ico", "mp3", "wav",  "mp4"};
  return std::string(core::media_type_by_extension(key, {kKnown, "application/octet-stream", true}));
}

std::optional<shell::Asset> serve_asset_request(const AssetBundle& bundle, std::string_view request_path) {
  auto log = shell::log("app_lib");
  std::string_view raw = request_path_only(request_path);
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);

  std::string path;
  if (auto decoded = percent_decode(raw)) {
    path = std::move(*decoded);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);  // the key's "/" is implied
    if (path.empty()) path = "index.html";
  } else {
    log->debug("asset path {} has a malformed escape, trying index.html", raw);
  }

  // "/cinema" tries "/cinema", "/cinema.html", "/cinema/index.html" and then "/index.html". An
  // undecodable path leaves only the last.
  std::array<std::string, 4> candidates;
  std::size_t count = 0;
  if (!path.empty()) {
    candidates[count++] = "/" + path;
    candidates[count++] = "/" + path + ".html";
    candidates[count++] = "/" + path + "/index.html";
  }
  candidates[count++] = "/index.html";

  for (std::size_t i = 0; i < count; ++i) {
    if (const AssetEntry* entry = find_asset(bundle, candidates[i])) {
      auto bytes = decompress_asset(bundle, *entry);
      // A damaged asset ends the request; trying the next candidate would answer with a different
      // page.
      if (!bytes) return std::nullopt;
      shell::Asset asset;
      asset.mime_type = media_type_for(entry->key, *bytes);
      asset.bytes = std::move(*bytes);
      return asset;
    }
    if (i + 1 < count) log->debug("asset {} not found, trying {}", candidates[i], candidates[i + 1]);
  }
  log->warn("no asset answers {}: /index.html is missing", request_path);
  return std::nullopt;
}

}  // namespace corvalendix::config
