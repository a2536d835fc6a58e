/*
 * Lines up JSON values with the declared fields of a record and words the errors when they do not
 * fit. Parsing keeps one value per key, so record_fields asks the active RepeatedKeysScope chain
 * which keys the text repeated. That chain is a per-thread linked list: scopes must end in reverse
 * order, on the thread that made them. A Mismatch names no argument; Arguments::fail adds the
 * argument and the command.
 */
#include "core/args.hpp"

namespace corvalendix::args {

namespace {
thread_local const RepeatedKeysScope* current_scope = nullptr;
}

RepeatedKeysScope::RepeatedKeysScope(const json& args, const std::vector<shell::RepeatedKey>* repeated)
    : outer_(current_scope) {
  if (repeated) {
    for (const auto& r : *repeated) {
      json::json_pointer at(r.object);
      // Keeps addresses inside `args`, which must therefore stay alive and unchanged while the
      // scope exists. Pointers that lead nowhere are skipped, since at() would throw.
      if (args.contains(at)) nodes_.emplace_back(&args.at(at), r.key);
    }
  }
  // Linked in last, so an exception while filling nodes_ leaves no dangling scope behind.
  current_scope = this;
}

RepeatedKeysScope::~RepeatedKeysScope() { current_scope = outer_; }

std::vector<std::string_view> RepeatedKeysScope::in(const json& value) {
  std::vector<std::string_view> keys;
  // Objects are recognised by address, so a copy of one has no repeated keys.
  for (const auto* s = current_scope; s; s = s->outer_)
    for (const auto& [node, key] : s->nodes_)
      if (node == &value) keys.push_back(key);
  return keys;
}

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: {
      auto s = v.get<std::string>();
      if (s.size() > 64) s = s.substr(0, 64) + "…";
      // The cut at 64 bytes may split a UTF-8 character; the replace handler keeps dump from
      // throwing on it.
      return "string " + json(s).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

void type_error(const json& value, std::string_view expected) {
  throw Mismatch("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

std::vector<const json*> record_fields(const json& value, std::string_view record,
                                       std::initializer_list<Field> fields) {
  std::vector<const json*> view(fields.size(), nullptr);
  if (value.is_array()) {
    if (value.size() > fields.size())
      throw Mismatch("invalid length " + std::to_string(value.size()) + ", expected struct " + std::string(record) +
                     " with " + std::to_string(fields.size()) + " elements");
    // A shorter array is accepted here; its missing tail stays nullptr for the required check
    // below.
    for (std::size_t i = 0; i < value.size(); ++i) view[i] = &value[i];
  } else if (value.is_object()) {
    for (auto key : RepeatedKeysScope::in(value))
      for (const auto& f : fields)
        if (key == f.name || (!f.alias.empty() && key == f.alias))
          throw Mismatch("duplicate field `" + std::string(f.name) + "`");
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::size_t i = 0;
      for (const auto& f : fields) {
        if (it.key() == f.name || (!f.alias.empty() && it.key() == f.alias)) {
          // Catches a field given under both its name and its alias, which are different keys to
          // the parser.
          if (view[i]) throw Mismatch("duplicate field `" + std::string(f.name) + "`");
          view[i] = &it.value();
          break;
        }
        ++i;
      }
    }
  } else {
    type_error(value, "struct " + std::string(record));
  }
  std::size_t i = 0;
  for (const auto& f : fields) {
    // A JSON null counts as present here; whether it is acceptable is left to the field's reader.
    if (f.required && !view[i]) throw Mismatch("missing field `" + std::string(f.name) + "`");
    ++i;
  }
  return view;
}

void Arguments::fail(std::string_view key, const std::string& cause) const {
  throw InvalidArgs("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + cause);
}

}  // namespace corvalendix::args
