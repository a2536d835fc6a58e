// The key hash and the minimal perfect hash of the embedded asset table. Shared by the
// build-time generator and the run-time lookup, so both place every key in the same slot.
//
// Hash-and-displace: a key's 64-bit hash picks its bucket (about five keys per bucket); the
// bucket's displacement, found at build time, re-mixes the hash into a slot of its own. A lookup
// hashes the key once, mixes once, and compares one key, whatever the number of entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvalendix::config {

inline constexpr std::uint64_t kAssetHashKey = 0x6a09e667f3bcc909ULL;
inline constexpr std::size_t kAssetKeysPerBucket = 5;

// The 64-bit finaliser of MurmurHash3: a bijection with full avalanche.
constexpr std::uint64_t asset_mix64(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t hash_key) {
  std::uint64_t h = hash_key ^ (static_cast<std::uint64_t>(key.size()) * 0x9e3779b97f4a7c15ULL);
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < 8; ++b)
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i + b])) << (8 * b);
    h = asset_mix64(h ^ word);
  }
  std::uint64_t tail = 0;
  for (std::size_t b = 0; i + b < key.size(); ++b)
    tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i + b])) << (8 * b);
  return asset_mix64(asset_mix64(h ^ tail));
}

constexpr std::size_t asset_bucket(std::uint64_t hash, std::size_t buckets) {
  return static_cast<std::size_t>(hash % buckets);
}

constexpr std::size_t asset_slot(std::uint64_t hash, std::uint32_t displacement, std::size_t slots) {
  const std::uint64_t salt = (static_cast<std::uint64_t>(displacement) + 1) * 0xbf58476d1ce4e5b9ULL;
  return static_cast<std::size_t>(asset_mix64(hash ^ salt) % slots);
}

constexpr std::size_t asset_bucket_count(std::size_t keys) {
  return (keys + kAssetKeysPerBucket - 1) / kAssetKeysPerBucket;
}

struct PerfectHash {
  std::uint64_t hash_key = kAssetHashKey;
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::uint32_t> slots;          // slot -> index into the key list
};

// Builds a minimal perfect hash (as many slots as keys) over distinct keys. Deterministic: the
// same keys in the same order give the same table. Nothing when no table was found, which for
// distinct keys does not happen in practice (the hash key is changed and the search retried).
inline std::optional<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  if (n > UINT32_MAX) return std::nullopt;
  PerfectHash table;
  if (n == 0) return table;
  const std::size_t bucket_count = asset_bucket_count(n);
  // A bucket with all free slots but one needs about n tries; leave generous room.
  const std::uint64_t max_displacement = std::max<std::uint64_t>(1u << 16, 64 * static_cast<std::uint64_t>(n));

  for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
    const std::uint64_t hash_key = kAssetHashKey + attempt * 0x9e3779b97f4a7c15ULL;
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) hashes[i] = asset_key_hash(keys[i], hash_key);
    {
      // Keys with one full hash can never be told apart by a displacement.
      std::vector<std::uint64_t> sorted = hashes;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
    }

    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i)
      buckets[asset_bucket(hashes[i], bucket_count)].push_back(static_cast<std::uint32_t>(i));
    // Largest buckets first, while most slots are still free.
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    std::vector<std::uint32_t> displacements(bucket_count, 0);
    std::vector<std::uint32_t> slots(n, UINT32_MAX);
    std::vector<std::size_t> placed;
    bool ok = true;
    for (std::size_t b : order) {
      const auto& members = buckets[b];
      if (members.empty()) continue;
      bool found = false;
      for (std::uint64_t d = 0; d < max_displacement && !found; ++d) {
        placed.clear();
        found = true;
        for (std::uint32_t member : members) {
          std::size_t slot = asset_slot(hashes[member], static_cast<std::uint32_t>(d), n);
          if (slots[slot] != UINT32_MAX || std::find(placed.begin(), placed.end(), slot) != placed.end()) {
            found = false;
            break;
          }
          placed.push_back(slot);
        }
        if (found) {
          displacements[b] = static_cast<std::uint32_t>(d);
          for (std::size_t m = 0; m < members.size(); ++m) slots[placed[m]] = members[m];
        }
      }
      if (!found) {
        ok = false;
        break;
      }
    }
    if (!ok) continue;
    table.hash_key = hash_key;
    table.displacements = std::move(displacements);
    table.slots = std::move(slots);
    return table;
  }
  return std::nullopt;
}

// The key index a lookup would compare against; the caller still compares the key itself.
// The table must not be empty.
inline std::uint32_t perfect_hash_candidate(std::string_view key, std::uint64_t hash_key,
                                            std::span<const std::uint32_t> displacements,
                                            std::span<const std::uint32_t> slots) {
  const std::uint64_t h = asset_key_hash(key, hash_key);
  const std::uint32_t d = displacements[asset_bucket(h, displacements.size())];
  return slots[asset_slot(h, d, slots.size())];
}

}  // namespace corvalendix::config
