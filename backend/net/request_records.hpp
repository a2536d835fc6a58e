// The request records that describe one outgoing HTTP request on the page's behalf: the
// arguments of the fetch commands (`ProxyFetchArgs`) and one multipart part
// (`FormDataPart`). Their JSON readers for command arguments are in commands/command_records.hpp;
// the built-in proxy reads its own `ProxyRequest` (builtin_proxy/proxy_request.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvalendix {

// One part of a multipart body: a text field when `value` is present, else a file part when
// `blob_base64` is present (standard Base64, decoded strictly when the body is built), else
// skipped.
struct FormDataPart {
  std::string name;
  std::optional<std::string> value;
  std::optional<std::string> blob_base64;
  std::optional<std::string> filename;
};

// The single argument `args` of `proxy_fetch` and `proxy_fetch_raw`.
struct ProxyFetchArgs {
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
  std::optional<std::vector<FormDataPart>> form_data;
  std::optional<std::uint64_t> timeout_secs;  // absent: 60 seconds
};

}  // namespace corvalendix
