/*
 * Stores, reads, tests and drops texts in one shared map, each call holding the cache's lock from
 * start to end.
 */
#include "lib/cache_commands.hpp"

namespace corvalendix {

void kelv_cache_set(BackendCache& cache, std::string id, std::string value) {
  std::lock_guard lock(cache.lock);
  cache.entries.insert_or_assign(std::move(id), std::move(value));
}

std::optional<std::string> kelv_cache_get(BackendCache& cache, const std::string& id) {
  std::lock_guard lock(cache.lock);
  auto it = cache.entries.find(id);
  if (it == cache.entries.end()) return std::nullopt;
  // The copy is made while the lock is still held, so a later set or remove cannot change what the
  // caller received.
  return it->second;
}

bool kelv_cache_has(BackendCache& cache, const std::string& id) {
  std::lock_guard lock(cache.lock);
  return cache.entries.count(id) != 0;
}

bool kelv_cache_remove(BackendCache& cache, const std::string& id) {
  std::lock_guard lock(cache.lock);
  return cache.entries.erase(id) != 0;
}

void kelv_cache_clear(BackendCache& cache) {
  std::lock_guard lock(cache.lock);
  cache.entries.clear();
}

}  // namespace corvalendix
