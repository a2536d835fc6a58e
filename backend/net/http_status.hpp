// Standard reason phrases of HTTP status codes (RFC 9110 and the other RFCs of the IANA
// registry), as the fetch command writes them in its "HTTP 404 Not Found: ..." texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvalendix::net {

std::optional<std::string_view> reason_phrase(unsigned status);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_line_text(unsigned status);

}  // namespace corvalendix::net
