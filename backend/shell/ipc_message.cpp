#include "shell/ipc_message.hpp"

#include <openssl/crypto.h>

namespace shell {

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return deepest;
}

std::variant<InvokeMessage, std::string> parse_invoke_message(std::string_view text, std::string_view token) {
  if (json_nesting_depth(text) > kMaxMessageDepth) return std::string("invalid invoke message: nested too deeply");
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::string("invalid invoke message: not JSON");
  if (!doc.is_object()) return std::string("invalid invoke message: not an object");
  auto sent = doc.find("token");
  if (sent == doc.end() || !sent->is_string() || sent->get_ref<const std::string&>().size() != token.size() ||
      CRYPTO_memcmp(sent->get_ref<const std::string&>().data(), token.data(), token.size()) != 0)
    return std::string("invalid invoke message: the call does not come from this application's page");
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::string("invalid invoke message: no command name");
  InvokeMessage message{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid invoke message: the arguments must be an object");
    message.args = std::move(*args);
  }
  return message;
}

}  // namespace shell
