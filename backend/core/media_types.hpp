// Media types by file extension, from one table. Each caller names the extensions it
// recognises, whether case folds, and what it answers for anything else.
#pragma once

#include <span>
#include <string_view>

namespace corvalendix::core {

struct MediaTypeRule {
  std::span<const std::string_view> extensions;  // lower case, without the dot
  std::string_view fallback;
  bool any_case = false;
};

// The type for the extension of the last path segment of `name`, when `rule` recognises it.
std::string_view media_type_by_extension(std::string_view name, const MediaTypeRule& rule);

}  // namespace corvalendix::core
