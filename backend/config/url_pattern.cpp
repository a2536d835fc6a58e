/*
 * Breaks page URLs and capability patterns into the same parts and decides whether a URL falls
 * under a pattern. Page URLs go through libcurl, while patterns are split by hand because their
 * host may be "*" and their path may end in one. Both sides lower the scheme, lower the host of
 * the special schemes and leave out a default port, so matching is plain comparison; a change to
 * one side's normalisation needs the same change on the other. Input that does not parse gives an
 * empty optional, not an exception.
 */
#include "config/url_pattern.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <utility>

namespace corvalendix::config {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

enum class Part { Present, Absent, Failed };

// Reads one part of a parsed URL; `absent` is the code libcurl gives when the URL lacks it.
Part read_part(CURLU* handle, CURLUPart part, unsigned flags, CURLUcode absent, std::string& out) {
  char* raw = nullptr;
  CURLUcode rc = curl_url_get(handle, part, &raw, flags);
  // Takes ownership before the result code is looked at, so the string is freed on every return.
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  if (rc == absent) return Part::Absent;
  if (rc != CURLUE_OK || !owned) return Part::Failed;
  // Reached only for Present; otherwise the caller's string keeps the value it had.
  out = owned.get();
  return Part::Present;
}

struct SpecialScheme {
  std::string_view name;
  // Empty for "file", so a port written in a file pattern is never dropped as the default.
  std::optional<std::uint16_t> default_port;
};

// Schemes whose hosts are case-insensitive and whose default port a pattern may spell out.
constexpr std::array kSpecialSchemes = {
    SpecialScheme{"http", 80}, SpecialScheme{"https", 443}, SpecialScheme{"ws", 80},
    SpecialScheme{"wss", 443}, SpecialScheme{"ftp", 21},    SpecialScheme{"file", std::nullopt},
};

const SpecialScheme* special_scheme(std::string_view scheme) {
  // The comparison is exact and the names are lower case, so callers lower the scheme first.
  auto it = std::find_if(kSpecialSchemes.begin(), kSpecialSchemes.end(),
                         [&](const SpecialScheme& s) { return s.name == scheme; });
  return it == kSpecialSchemes.end() ? nullptr : &*it;
}

void lower_ascii(std::string& text) {
  // std::tolower is undefined for negative values, which a plain char may hold; hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is not a digit, so "80a" fails the end check,
  // while "0" and "65536" fail the range check.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  // A lone "*" is handled before this call, so the "*" here refuses partial wildcards such as
  // "*.example.com". "?" and "#" catch a query or fragment that follows the host with no path
  // between.
  return host.find_first_of("*@?#/\\ ") == std::string_view::npos;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url) {
  // libcurl reads a C string: an embedded NUL would silently cut the URL short.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  // Without CURLU_NON_SUPPORT_SCHEME libcurl refuses schemes it has no protocol for, the
  // application's own among them.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;

  ParsedUrl parsed;
  std::string port;
  if (read_part(handle.get(), CURLUPART_SCHEME, 0, CURLUE_NO_SCHEME, parsed.scheme) != Part::Present) return std::nullopt;
  // Only a failure ends parsing here. A URL without a host keeps an empty one, which only a
  // pattern with host "*" can match.
  if (read_part(handle.get(), CURLUPART_HOST, 0, CURLUE_NO_HOST, parsed.host) == Part::Failed) return std::nullopt;
  switch (read_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT, CURLUE_NO_PORT, port)) {
    case Part::Failed: return std::nullopt;
    case Part::Absent: break;
    case Part::Present:
      parsed.port = parse_port(port);
      if (!parsed.port) return std::nullopt;
      break;
  }
  // A path is never absent: libcurl answers "/" for a URL without one.
  if (read_part(handle.get(), CURLUPART_PATH, 0, CURLUE_LAST, parsed.path) != Part::Present) return std::nullopt;
  if (parsed.path.empty()) parsed.path = "/";
  lower_ascii(parsed.scheme);
  if (special_scheme(parsed.scheme)) lower_ascii(parsed.host);
  return parsed;
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  UrlPattern pattern;
  pattern.text_ = std::string(text);

  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  pattern.scheme_ = std::string(text.substr(0, separator));
  if (!valid_scheme(pattern.scheme_)) return std::nullopt;
  lower_ascii(pattern.scheme_);
  const SpecialScheme* special = special_scheme(pattern.scheme_);

  std::string_view rest = text.substr(separator + 3);
  const auto path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);

  // An IPv6 host keeps its brackets, as libcurl reports it.
  std::string_view host = authority;
  std::string_view port;
  // Colons inside brackets belong to the address: "[::1]:8080" splits after the "]" into "[::1]"
  // and "8080", and "[::1]" alone has no port.
  const auto colon = authority.starts_with('[') ? authority.find("]:") : authority.rfind(':');
  if (colon != std::string_view::npos) {
    const auto host_end = authority.starts_with('[') ? colon + 1 : colon;
    host = authority.substr(0, host_end);
    port = authority.substr(host_end + 1);
    // Refused here because an empty port would pass the later check as if none had been written.
    if (port.empty()) return std::nullopt;
  }
  if (host != "*") {
    if (!valid_host(host)) return std::nullopt;
    pattern.host_ = std::string(host);
    if (special) lower_ascii(*pattern.host_);
  }
  if (!port.empty()) {
    pattern.port_ = parse_port(port);
    if (!pattern.port_) return std::nullopt;
    // Spelling out the default port is the same as naming none.
    if (special && special->default_port == pattern.port_) pattern.port_.reset();
  }

  if (path.empty()) {
    pattern.path_wildcard_ = true;
  } else {
    // ParsedUrl carries neither query nor fragment, so there would be nothing to compare them
    // with.
    if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    const auto star = path.find('*');
    if (star != std::string_view::npos && star != path.size() - 1) return std::nullopt;
    pattern.path_wildcard_ = star != std::string_view::npos;
    pattern.path_prefix_ = std::string(pattern.path_wildcard_ ? path.substr(0, star) : path);
  }
  return pattern;
}

bool UrlPattern::matches(const ParsedUrl& url) const {
  if (url.scheme != scheme_) return false;
  if (host_ && url.host != *host_) return false;
  if (url.port != port_) return false;
  // The prefix "/docs/" accepts "/docs/" and "/docs/a/b" but not "/docs". A pattern without a path
  // has an empty prefix, which every path starts with.
  return path_wildcard_ ? url.path.starts_with(path_prefix_) : url.path == path_prefix_;
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = parse_url(url);
  return parsed && matches(*parsed);
}

}  // namespace corvalendix::config
