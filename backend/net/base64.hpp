// Standard base64 (RFC 4648, "+" and "/", "=" padding) over OpenSSL's EVP block coder, with
// the strict reading the project commands need: padding required and canonical, no white
// space, unused trailing bits zero.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace corvalendix::base64 {

// The encoded length of n bytes.
constexpr std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends the encoding of `bytes` to `out`. Feeding a stream piece by piece gives the same
// text as one call only when every piece but the last is a multiple of 3 bytes long.
void append(std::string& out, std::span<const unsigned char> bytes);
std::string encode(std::span<const unsigned char> bytes);

// Success when `text` is strict standard base64, else the reason it is not (InvalidInput).
Result<void> check(std::string_view text);

// Decodes checked text. Fails with the reason when `text` is not strict base64.
Result<void> decode(std::string_view text, std::vector<unsigned char>& out);

// Checks all of `text`, then decodes it in pieces and hands each to `sink`, so a large
// payload never sits decoded in memory whole. A reason from `check` comes back as
// InvalidInput; a sink's own error comes back as the sink gave it.
using Sink = std::function<Result<void>(std::span<const unsigned char>)>;
Result<void> decode_to(std::string_view text, const Sink& sink);

}  // namespace corvalendix::base64
