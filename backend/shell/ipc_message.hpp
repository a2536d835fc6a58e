// Reading one invoke message as the page's bridge sends it: {"cmd", "args", "token"}.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

// A key that an object inside a call's arguments gives more than once. The parsed value keeps
// only the last occurrence, so readers that refuse repeated fields learn of it from here.
struct RepeatedKey {
  std::string object;  // JSON pointer of the object, relative to the arguments
  std::string key;
  bool operator==(const RepeatedKey&) const = default;
};

struct InvokeMessage {
  std::string cmd;
  nlohmann::json args;
  std::vector<RepeatedKey> repeated_keys = {};
};

// Deepest nesting a message may have; deeper input is refused before it is parsed, so no
// recursive walk over a value (dump, compare, destroy) can run out of stack.
inline constexpr std::size_t kMaxMessageDepth = 256;

// The deepest nesting of arrays and objects in JSON text (strings are skipped).
std::size_t json_nesting_depth(std::string_view text);

// The message, or the error text the call is rejected with.
std::variant<InvokeMessage, std::string> parse_invoke_message(std::string_view text, std::string_view token);

}  // namespace shell
