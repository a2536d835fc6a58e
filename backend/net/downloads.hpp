// Downloads on the page's behalf, past the webview's cross-origin rules:
//  - `fetch_url_bytes`: a plain GET through a browser-like client (120 s in all, 30 s to
//    connect, TCP keep-alive 60 s, the Chrome User-Agent), logging every step and classifying
//    failures; bodies over 1 MiB are handed on from a blocking worker, so the caller's
//    conversion of a large body never holds an async worker;
//  - `download_file_bypass_cors`: the bytes as a binary value, which the bridge hands to the
//    page as raw bytes;
//  - `download_with_referer` (180 s, a Referer naming the URL's own site) and
//    `fetch_remote_image_base64`, which tries it first, then `fetch_url_bytes`, and answers a
//    data URL whose MIME type comes from the URL's ending.
// Only http and https are fetched, also after redirects. Logged URLs carry scheme, host, port
// and path only: no user information, query or fragment.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace corvalendix::net {

inline constexpr std::string_view kDownloadUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
inline constexpr std::size_t kLargeBodyBytes = 1'048'576;
// The most a download may hold in memory: a larger body fails instead of exhausting the machine.
inline constexpr std::size_t kDownloadBudgetBytes = std::size_t{1} << 30;

using BytesResult = Result<std::string>;

struct DownloadEnvironment {
  boost::asio::io_context& io;
  // Runs work on the blocking pool (the shell run time's spawn_blocking).
  std::function<void(std::function<void()>)> blocking;
  std::size_t max_body_bytes = kDownloadBudgetBytes;
};

// `done` runs once: on a blocking worker for a body over kLargeBodyBytes, else on `io`.
void fetch_url_bytes(DownloadEnvironment env, std::string url, std::function<void(BytesResult)> done);
void download_with_referer(DownloadEnvironment env, std::string url, std::function<void(BytesResult)> done);

void download_file_bypass_cors(DownloadEnvironment env, std::string url,
                               std::function<void(Result<nlohmann::json>)> done);
void fetch_remote_image_base64(DownloadEnvironment env, std::string url, std::function<void(Result<std::string>)> done);

// "image/jpeg" for ".../a.JPG?x=1"; "image/png" when no known ending matches.
std::string_view image_mime_for_url(std::string_view url);

// "https://cdn.example.com/" for "https://u:p@CDN.example.com:8443/a.png"; nothing when the
// URL does not parse.
std::optional<std::string> referer_for_url(std::string_view url);

// The bytes as a JSON binary value.
nlohmann::json bytes_to_binary(std::string_view bytes);

}  // namespace corvalendix::net
