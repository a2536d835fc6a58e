// Reading a plug-in command's JSON arguments. A mismatch throws ArgError carrying the text
// the page receives: "invalid args `<key>` for command `<command>`: <why>".
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace shell {

// A type of its own, so that callers can tell an argument mismatch from other runtime errors and
// pass its text on unchanged.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ArgReader {
 public:
  using json = nlohmann::json;
  // Keeps a view and a reference, not copies: the command text and the arguments must outlive the
  // reader and the pointers and references it returns.
  ArgReader(std::string_view command, const json& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }

  // Being noreturn, it lets callers use the checked value straight after the test that calls it.
  [[noreturn]] void fail(std::string_view key, const std::string& why) const {
    throw ArgError("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + why);
  }

  // The value of `key`, or nothing when it is absent or null.
  const json* find(const json& from, std::string_view key) const {
    // Arguments that are not an object, such as null or an array, behave as if the key were
    // absent: optional reads give their fallback and required ones report a missing key.
    if (!from.is_object()) return nullptr;
    auto it = from.find(key);
    return it == from.end() || it->is_null() ? nullptr : &*it;
  }
  const json* find(std::string_view key) const { return find(args_, key); }

  // An explicit null counts as missing, because find treats the two alike.
  const json& required(std::string_view key) const {
    const json* v = find(key);
    if (!v) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return *v;
  }

  std::string text(std::string_view key) const {
    const json& v = required(key);
    if (!v.is_string()) fail(key, "expected a string");
    return v.get<std::string>();
  }

  // `shown` is the argument named in the error, and differs from `key` for a nested field. Reading
  // "ext" inside "options" blames `options` and says "expected `ext` to be a string".
  std::optional<std::string> opt_text(const json& from, std::string_view key, std::string_view shown) const {
    const json* v = find(from, key);
    if (!v) return std::nullopt;
    if (!v->is_string())
      fail(shown, shown == key ? "expected a string" : "expected `" + std::string(key) + "` to be a string");
    return v->get<std::string>();
  }
  std::optional<std::string> opt_text(std::string_view key) const { return opt_text(args_, key, key); }

  // An object argument such as `options`; an empty object when absent.
  const json& object(std::string_view key) const {
    // Static, so the returned reference stays valid after the call.
    static const json empty = json::object();
    const json* v = find(key);
    if (!v) return empty;
    if (!v->is_object()) fail(key, "expected an object");
    return *v;
  }

  bool flag(const json& from, std::string_view key, std::string_view shown, bool fallback) const {
    const json* v = find(from, key);
    if (!v) return fallback;
    // Nothing is converted: 0, 1 and "true" are refused.
    if (!v->is_boolean()) fail(shown, "expected `" + std::string(key) + "` to be a boolean");
    return v->get<bool>();
  }

  std::optional<std::uint64_t> opt_unsigned(std::string_view key) const {
    const json* v = find(key);
    if (!v) return std::nullopt;
    // The library may hold an integer as signed or unsigned, so the sign is tested on the signed
    // form alone. 5 passes in either form; -1 and 5.0 are refused.
    if (!v->is_number_integer() || (!v->is_number_unsigned() && v->get<std::int64_t>() < 0))
      fail(key, "expected a non-negative integer");
    return v->get<std::uint64_t>();
  }

  std::uint32_t rid(std::string_view key = "rid") const {
    const json& v = required(key);
    // The upper bound is tested before narrowing: 4294967295 passes, while 4294967296 is refused
    // instead of wrapping to 0.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
        v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      fail(key, "expected a resource id");
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }

 private:
  std::string_view command_;
  const json& args_;
};

}  // namespace shell
