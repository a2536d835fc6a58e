// The request record of the built-in proxy (`ProxyRequest`) and its extraction
// from a POST "/proxy": the JSON content-type test, and the JSON reading with the rejection
// texts (400 malformed JSON, 422 JSON that does not fit the record). The size limit (413) is
// the server's (builtin_proxy.cpp).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "net/request_records.hpp"

namespace corvalendix {

struct ProxyRequest {
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;  // absent: empty
  std::optional<std::string> body;
  std::optional<std::vector<FormDataPart>> form_data;  // "formData" or "form_data"
};

// The server library's rejection texts of the extraction.
inline constexpr std::string_view kMissingJsonContentType = "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kBufferBodyFailed = "Failed to buffer the request body: ";
inline constexpr std::string_view kJsonSyntaxFailed = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kJsonDataFailed = "Failed to deserialize the JSON body into the target type: ";

// "application/json", "application/ld+json; charset=utf-8", ... pass; a missing header (nothing),
// text that is not visible ASCII, an unparsable value or another media type do not.
bool is_json_content_type(std::optional<std::string_view> content_type);

// Reads the whole body as one JSON value into a ProxyRequest; a rejection carries its HTTP
// status (400 or 422) as the error's code.
Result<ProxyRequest> read_proxy_request(std::string_view body);

}  // namespace corvalendix
