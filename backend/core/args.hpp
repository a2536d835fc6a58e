// Reading command arguments from the page's JSON: typed values, optional values and
// records read from objects (by field name, with aliases) or arrays (by declared order).
// Failures carry the reader's description; the dispatcher wraps them in the argument error.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/ipc_message.hpp"

namespace corvalendix::args {

using json = nlohmann::json;

// A mismatch between the JSON and the expected shape, described as the reader sees it.
struct Mismatch : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "integer `5`", "string \"x\"", "map", ...
std::string describe(const json& value);
[[noreturn]] void type_error(const json& value, std::string_view expected);

template <class T>
struct Read;

template <class T>
T read(const json& value) {
  return Read<T>::from(value);
}

template <>
struct Read<std::string> {
  static std::string from(const json& v) {
    if (!v.is_string()) type_error(v, "a string");
    return v.get<std::string>();
  }
};

// A view into the call's JSON, valid while the call's arguments live: spares a copy of
// texts of hundreds of megabytes.
template <>
struct Read<std::string_view> {
  static std::string_view from(const json& v) {
    if (!v.is_string()) type_error(v, "a string");
    return v.get_ref<const std::string&>();
  }
};

template <>
struct Read<bool> {
  static bool from(const json& v) {
    if (!v.is_boolean()) type_error(v, "a boolean");
    return v.get<bool>();
  }
};

template <class T>
  requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
struct Read<T> {
  static T from(const json& v) {
    constexpr const char* expected = sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<T>::max())
        throw Mismatch("invalid value: integer `" + std::to_string(n) + "`, expected " + expected);
      return static_cast<T>(n);
    }
    if (v.is_number_integer())
      throw Mismatch("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " + expected);
    type_error(v, expected);
  }
};

template <class T>
struct Read<std::vector<T>> {
  static std::vector<T> from(const json& v) {
    if (!v.is_array()) type_error(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(read<T>(item));
    return out;
  }
};

template <class T>
struct Read<std::optional<T>> {
  static std::optional<T> from(const json& v) {
    if (v.is_null()) return std::nullopt;
    return read<T>(v);
  }
};

template <>
struct Read<std::map<std::string, std::string>> {
  static std::map<std::string, std::string> from(const json& v) {
    if (!v.is_object()) type_error(v, "a map");
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), read<std::string>(it.value()));
    return out;
  }
};

// One declared field of a record.
struct Field {
  std::string_view name;   // the name used in messages
  std::string_view alias;  // another accepted spelling, or empty
  bool required;
};

// The fields of `value` in declared order; nullptr where absent. Accepts an object (keys by
// name or alias, unknown keys ignored, a field given twice refused, also when the text repeated
// the key and parsing kept one) or an array (by position).
std::vector<const json*> record_fields(const json& value, std::string_view record, std::initializer_list<Field> fields);

// Reads field i of a record view; absent or null gives nothing for optional fields.
template <class T>
T field(const std::vector<const json*>& view, std::size_t i) {
  static const json null_value;
  return read<T>(view[i] ? *view[i] : null_value);
}

// While alive, record_fields on this thread also refuses the keys that the call's text
// repeated inside `args` (parsing kept only their last value).
class RepeatedKeysScope {
 public:
  RepeatedKeysScope(const json& args, const std::vector<shell::RepeatedKey>* repeated);
  ~RepeatedKeysScope();
  RepeatedKeysScope(const RepeatedKeysScope&) = delete;
  RepeatedKeysScope& operator=(const RepeatedKeysScope&) = delete;

  // The keys repeated in the object `value`, if it is one of the call's.
  static std::vector<std::string_view> in(const json& value);

 private:
  std::vector<std::pair<const json*, std::string_view>> nodes_;
  const RepeatedKeysScope* outer_;
};

// The argument object of one call, read key by key.
class Arguments {
 public:
  Arguments(const json& args, std::string_view command, const std::vector<shell::RepeatedKey>* repeated = nullptr)
      : args_(args), command_(command), repeated_(repeated) {}

  template <class T>
  T required(const char* key) const {
    auto it = args_.find(key);
    if (it == args_.end()) fail(key, "command " + std::string(command_) + " missing required key " + key);
    return convert<T>(key, *it);
  }

  template <class T>
  std::optional<T> optional(const char* key) const {
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return convert<T>(key, *it);
  }

 private:
  template <class T>
  T convert(const char* key, const json& value) const {
    try {
      RepeatedKeysScope scope(args_, repeated_);
      return read<T>(value);
    } catch (const Mismatch& m) {
      fail(key, m.what());
    }
  }
  [[noreturn]] void fail(std::string_view key, const std::string& cause) const;

  const json& args_;
  std::string_view command_;
  const std::vector<shell::RepeatedKey>* repeated_;
};

// Thrown by Arguments; its text is what the page receives.
struct InvalidArgs : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace corvalendix::args
