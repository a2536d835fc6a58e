// Decoding a response body to UTF-8 text by the character set of its Content-Type, the way
// the WHATWG Encoding Standard does it: the `charset` label is looked up among the
// standard's labels (UTF-8 when there is none, it is unknown, or the Content-Type does not
// parse); a leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) overrides the label and is
// dropped; malformed sequences become U+FFFD. Non-UTF encodings go through glibc's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvalendix::net {

// The standard's canonical name for a label ("gbk" for "GB2312", "windows-1252" for
// "latin1"), or nothing for a label the standard does not define.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// A media type as "type/subtype; name=value; ..." (type and subtype lower-cased, quoted
// values unquoted), or nothing when the text does not parse.
struct MediaType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> params;  // names lower-cased
};
std::optional<MediaType> parse_media_type(std::string_view value);

// The `charset` parameter of a media type, or nothing when there is none or the value does
// not parse as a media type.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// Decodes `bytes` as the encoding named by `encoding` (a canonical name, see above).
std::string decode_with_encoding(std::string_view bytes, std::string_view encoding);

// The whole rule: BOM first, then the Content-Type's charset, else UTF-8.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace corvalendix::net
