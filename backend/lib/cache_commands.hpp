// The backend cache: texts kept in memory for the page across reloads.
#pragma once

#include <optional>
#include <string>

#include "lib/managed_state.hpp"

namespace corvalendix {

void kelv_cache_set(BackendCache& cache, std::string id, std::string value);
std::optional<std::string> kelv_cache_get(BackendCache& cache, const std::string& id);
bool kelv_cache_has(BackendCache& cache, const std::string& id);
bool kelv_cache_remove(BackendCache& cache, const std::string& id);
void kelv_cache_clear(BackendCache& cache);

}  // namespace corvalendix
