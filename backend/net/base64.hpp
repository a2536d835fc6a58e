// Strict standard Base64 (RFC 4648 alphabet with "+" and "/", canonical "=" padding, no white
// space, no line breaks, no "data:" prefix, no URL-safe alphabet), as the multipart file parts
// of the fetch commands and the built-in proxy need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvalendix::net {

// The decoded bytes, or nothing with the decoder's message in *error
// ("Invalid byte 10, offset 4.", "Invalid padding", "Invalid input length",
// "Invalid last symbol 66, offset 3.").
std::optional<std::string> decode_base64_strict(std::string_view text, std::string* error);

}  // namespace corvalendix::net
