// The backend cache: texts kept in memory for the page across reloads. Each command is one
// map operation under the lock; once an operation fails inside the lock, every later one
// fails with kPoisonedLock.
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/managed_state.hpp"

namespace corvalendix {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// Runs fn(entries) under the cache's lock; throws std::runtime_error(kPoisonedLock) on a
// poisoned cache and poisons it when fn throws.
template <class F>
auto with_cache(BackendCache& cache, F&& fn) {
  std::lock_guard lock(cache.lock);
  if (cache.poisoned) throw std::runtime_error(kPoisonedLock);
  try {
    return std::forward<F>(fn)(cache.entries);
  } catch (...) {
    cache.poisoned = true;
    throw;
  }
}

void kelv_cache_set(BackendCache& cache, std::string id, std::string value);
std::optional<std::string> kelv_cache_get(BackendCache& cache, const std::string& id);
bool kelv_cache_has(BackendCache& cache, const std::string& id);
bool kelv_cache_remove(BackendCache& cache, const std::string& id);
void kelv_cache_clear(BackendCache& cache);

}  // namespace corvalendix
