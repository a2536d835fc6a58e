// Page URLs and the URL patterns that capabilities list for remote pages.
// Page URLs are parsed by libcurl's URL API; patterns follow the URL Pattern rules that the
// capability's patterns need: exact scheme, exact or "*" host, default-port matching, and a
// literal path with an optional trailing "*".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalendix::config {

// The parts of an absolute URL that patterns and origins look at.
struct ParsedUrl {
  std::string scheme;                 // lower case
  std::string host;                   // lower case for http(s); empty when the URL has none
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
  std::string path;                   // dot segments removed; never empty
};

// Nothing when `url` is not an absolute URL that libcurl accepts.
std::optional<ParsedUrl> parse_url(std::string_view url);

class UrlPattern {
 public:
  // Accepts "<scheme>://<host or *>[:<port>][<path>]"; a "*" may appear in the path only as its
  // last character. A pattern without a path matches any path. Nothing when `text` is not such
  // a pattern.
  static std::optional<UrlPattern> parse(std::string_view text);

  bool matches(const ParsedUrl& url) const;
  // An unparsable URL never matches.
  bool matches(std::string_view url) const;

  const std::string& text() const { return text_; }

 private:
  UrlPattern() = default;

  std::string text_;
  std::string scheme_;
  std::optional<std::string> host_;  // absent: any host
  std::optional<std::uint16_t> port_;
  std::string path_prefix_;
  bool path_wildcard_ = false;  // the path is a prefix followed by "*"
};

}  // namespace corvalendix::config
