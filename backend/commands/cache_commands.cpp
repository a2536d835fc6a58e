/*
 * Stores, reads, tests and removes texts by id, each as a single with_cache call that holds the
 * lock throughout. Two calls are two locks: an entry seen by kelv_cache_has may be gone before
 * kelv_cache_get, whose empty result is the reliable test.
 */
#include "commands/cache_commands.hpp"

namespace corvalendix {

using Entries = std::unordered_map<std::string, std::string>;

void kelv_cache_set(BackendCache& cache, std::string id, std::string value) {
  with_cache(cache, [&](Entries& e) { e.insert_or_assign(std::move(id), std::move(value)); });
}

std::optional<std::string> kelv_cache_get(BackendCache& cache, const std::string& id) {
  // The return type is spelled out because nullopt and the string would deduce different types.
  return with_cache(cache, [&](Entries& e) -> std::optional<std::string> {
    auto it = e.find(id);
    if (it == e.end()) return std::nullopt;
    return it->second;  // the copy is made while the lock is held
  });
}

bool kelv_cache_has(BackendCache& cache, const std::string& id) {
  return with_cache(cache, [&](Entries& e) { return e.count(id) != 0; });
}

bool kelv_cache_remove(BackendCache& cache, const std::string& id) {
  return with_cache(cache, [&](Entries& e) { return e.erase(id) != 0; });
}

void kelv_cache_clear(BackendCache& cache) {
  with_cache(cache, [](Entries& e) { e.clear(); });
}

}  // namespace corvalendix
