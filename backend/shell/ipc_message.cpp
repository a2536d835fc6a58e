/*
 * Turns the text of a page's call into an InvokeMessage, or into a refusal text at the first check
 * that fails. Nesting depth is measured on the raw text before a parser sees it. The parser then
 * drives RepeatNotingSax, which builds the document and notes repeated keys that the finished
 * document can no longer show. Token, command name and arguments are checked in that order, and
 * the notes that lie inside the arguments go out with the message.
 */
#include "shell/ipc_message.hpp"

#include <openssl/crypto.h>

#include <map>
#include <set>

namespace shell {

namespace {

using json = nlohmann::json;

// Builds the document like nlohmann's own parser and notes every key an object repeats,
// with the JSON pointer of that object.
class RepeatNotingSax {
 public:
  // The false turns off exceptions: a syntax error makes the parse return false and leaves the
  // root discarded.
  explicit RepeatNotingSax(json& root) : dom_(root, false) {}

  // Each object's repeated keys, by the object's pointer.
  const std::map<std::string, std::set<std::string>>& notes() const { return notes_; }

  // Every value passes value_start first, so that array elements are counted. It returns true, so
  // the && merely sets the order.
  bool null() { return value_start() && dom_.null(); }
  bool boolean(bool v) { return value_start() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value_start() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value_start() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value_start() && dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return value_start() && dom_.string(v); }
  bool binary(json::binary_t& v) { return value_start() && dom_.binary(v); }
  bool start_object(std::size_t n) {
    open(false);
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    auto& f = frames_.back();
    f.step = escape(k);
    // In {"a":{"b":1,"b":2},"a":3} the second "a" drops the note about "b" at "/a" and adds "a" to
    // the notes of the root, whose pointer is empty.
    if (!f.keys.insert(k).second) {
      // The new value replaces the old one, and with it what was noted inside the old one.
      const std::string replaced = f.path + "/" + f.step;
      notes_.erase(replaced);
      // The map is sorted, so this range holds exactly the pointers that begin with "/a/" and
      // leaves "/ab" alone.
      notes_.erase(notes_.lower_bound(replaced + "/"), notes_.lower_bound(replaced + "0"));  // '0' follows '/'
      notes_[f.path].insert(k);
    }
    return dom_.key(k);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    open(true);
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    return dom_.parse_error(position, last_token, ex);
  }

 private:
  struct Frame {
    bool is_array;
    std::string path;  // JSON pointer of this object or array
    std::string step;  // the current member's step below it
    std::size_t count = 0;
    std::set<std::string> keys;
  };

  // JSON pointer escaping: "a/b~c" becomes "a~1b~0c". Without it the key "a/b" would look like a
  // member b inside a.
  static std::string escape(const std::string& key) {
    std::string out;
    for (char c : key) {
      if (c == '~') out += "~0";
      else if (c == '/') out += "~1";
      else out += c;
    }
    return out;
  }

  // Inside an array the step is the element's index; inside an object key() has already set it.
  bool value_start() {
    if (!frames_.empty() && frames_.back().is_array) frames_.back().step = std::to_string(frames_.back().count++);
    return true;
  }

  void open(bool is_array) {
    value_start();
    // Built before the push, while back() is still the parent. The object in
    // {"args":{"list":[{}]}} gets "/args/list/0".
    std::string path = frames_.empty() ? "" : frames_.back().path + "/" + frames_.back().step;
    frames_.push_back(Frame{is_array, std::move(path), {}, 0, {}});
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Frame> frames_;
  std::map<std::string, std::set<std::string>> notes_;
};

}  // namespace

// Counts brackets outside strings and does not check the syntax: [{"a":"[["}] gives 2. Surplus
// closing brackets leave the depth at 0.
std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // An escaped quote does not end the string, and the second of two backslashes escapes
      // nothing.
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
  json doc;
  RepeatNotingSax sax(doc);
  if (!json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, /*strict=*/true) ||
      doc.is_discarded())
    return std::string("invalid invoke message: not JSON");
  if (!doc.is_object()) return std::string("invalid invoke message: not an object");
  auto sent = doc.find("token");
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match first.
  // Its running time does not depend on where the bytes differ.
  if (sent == doc.end() || !sent->is_string() || sent->get_ref<const std::string&>().size() != token.size() ||
      CRYPTO_memcmp(sent->get_ref<const std::string&>().data(), token.data(), token.size()) != 0)
    return std::string("invalid invoke message: the call does not come from this application's page");
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::string("invalid invoke message: no command name");
  // Absent or null arguments leave this empty object in place.
  InvokeMessage message{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = doc.find("args"); args != doc.end() && !args->is_null()) {
    if (!args->is_object()) return std::string("invalid invoke message: the arguments must be an object");
    message.args = std::move(*args);
    for (const auto& [object, keys] : sax.notes()) {
      // The slash keeps out siblings such as "/args2"; repeats at the top level are not reported.
      if (object != "/args" && !object.starts_with("/args/")) continue;
      // Cutting the five characters of "/args" makes pointers relative to the arguments:
      // "/args/list/0" becomes "/list/0", and "/args" itself becomes empty.
      for (const auto& key : keys) message.repeated_keys.push_back({object.substr(5), key});
    }
  }
  return message;
}

}  // namespace shell
