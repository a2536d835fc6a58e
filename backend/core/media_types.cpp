/*
 * Picks a media type in two steps: the rule decides whether the extension counts at all, then the
 * table supplies its type. A miss in either step gives the rule's fallback.
 */
#include "core/media_types.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvalendix::core {

namespace {

constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"html", "text/html"},      {"js", "text/javascript"},  {"mjs", "text/javascript"},   {"css", "text/css"},
    {"svg", "image/svg+xml"},   {"txt", "text/plain"},      {"json", "application/json"}, {"png", "image/png"},
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},         {"bmp", "image/bmp"},
    {"webp", "image/webp"},     {"ico", "image/x-icon"},    {"wasm", "application/wasm"}, {"woff2", "font/woff2"},
    {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},       {"mp4", "video/mp4"},         {"webm", "video/webm"},
    {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"}, {"mkv", "video/x-matroska"},
};

}  // namespace

std::string_view media_type_by_extension(std::string_view name, const MediaTypeRule& rule) {
  // Cutting at the slash first keeps a dot in a folder name out of it: "v1.2/readme" becomes
  // "readme", which has no dot and gets the fallback.
  name = name.substr(name.rfind('/') + 1);  // npos + 1 == 0
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return rule.fallback;
  std::string extension(name.substr(dot + 1));
  if (rule.any_case)
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Without any_case, "PNG" fails here against a listed "png".
  if (std::find(rule.extensions.begin(), rule.extensions.end(), extension) == rule.extensions.end())
    return rule.fallback;
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  // Reached when the rule lists an extension the table lacks.
  return rule.fallback;
}

}  // namespace corvalendix::core
