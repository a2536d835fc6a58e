/*
 * Checks the content type of a posted request and turns its body into a ProxyRequest, or into an
 * error with a status and a text that names the place. read_proxy_request first parses with
 * TrackingSax, which builds the JSON tree and records repeated keys, then map_record picks the
 * fields from the tree. Misfits travel as a thrown Unfit from the helpers up to
 * read_proxy_request, which turns them into a 422; syntax errors become a 400 before any field is
 * looked at.
 */
#include "builtin_proxy/proxy_request.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/args.hpp"
#include "net/charset.hpp"

namespace corvalendix {

namespace {

using json = nlohmann::json;

// One step of a path to a value: a key of an object or a position in an array.
struct Step {
  bool is_index;
  std::string key;
  std::size_t index = 0;
};

// A dot is put only between a step and a following key, so the key formData, index 0 and the key
// name give "formData[0].name". An empty path gives an empty text.
std::string path_text(const std::vector<Step>& path) {
  std::string out;
  for (const auto& s : path) {
    if (s.is_index) {
      out += "[" + std::to_string(s.index) + "]";
    } else {
      if (!out.empty()) out += ".";
      out += s.key;
    }
  }
  return out;
}

// Builds the document like nlohmann's own parser, and also notes every key that an object
// gives twice (nlohmann keeps the last one silently) and where a syntax error stopped.
class TrackingSax {
 public:
  // The root is held by reference and must outlive this object. false turns off the exceptions of
  // the inner parser, so a syntax error ends as a false result with its text in error.
  explicit TrackingSax(json& root) : dom_(root, false) {}

  struct Duplicate {
    std::vector<Step> object_path;
    std::string key;
  };
  std::vector<Duplicate> duplicates;
  std::string error;
  std::vector<Step> error_path;

  bool null() { return value_start() && dom_.null(); }
  bool boolean(bool v) { return value_start() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value_start() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value_start() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value_start() && dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return value_start() && dom_.string(v); }
  bool binary(json::binary_t& v) { return value_start() && dom_.binary(v); }
  // The value is counted in the enclosing array before the new frame is pushed; afterwards back()
  // would be the object itself.
  bool start_object(std::size_t n) {
    value_start();
    frames_.push_back(Frame{false, {}, 0, {}, false});
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    auto& f = frames_.back();
    // The object's own frame is left out, so the path names the object and not the key: a second
    // name in the first part is noted under formData[0], and a repeated top-level key under an
    // empty path.
    if (!f.keys.insert(k).second) duplicates.push_back({current_path(frames_.size() - 1), k});
    f.key = k;
    f.has_key = true;
    return dom_.key(k);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    value_start();
    frames_.push_back(Frame{true, {}, 0, {}, false});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." without the id.
    if (auto close = error.find("] "); error.starts_with("[json.exception.") && close != std::string::npos)
      error = error.substr(close + 2);
    // Here all open frames count, so an error inside the value of a in headers is placed at
    // "headers.a".
    error_path = current_path(frames_.size());
    return dom_.parse_error(position, last_token, ex);
  }

 private:
  struct Frame {
    bool is_array;
    std::string key;    // the current key of an object
    std::size_t count;  // elements seen so far in an array
    std::set<std::string> keys;
    bool has_key;
  };

  // Counts an element when it begins, so count - 1 is the index of the current one. It returns
  // true only so that it can be chained with &&.
  bool value_start() {
    if (!frames_.empty() && frames_.back().is_array) ++frames_.back().count;
    return true;
  }

  // The path through the first `depth` frames.
  std::vector<Step> current_path(std::size_t depth) const {
    std::vector<Step> p;
    for (std::size_t i = 0; i < depth && i < frames_.size(); ++i) {
      const auto& f = frames_[i];
      if (f.is_array) {
        if (f.count > 0) p.push_back(Step{true, {}, f.count - 1});
      } else if (f.has_key) {
        p.push_back(Step{false, f.key, 0});
      }
    }
    return p;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<Frame> frames_;
};

// Thrown by the helpers below and caught in read_proxy_request. It has no std::exception base, so
// a handler for that type would miss it.
struct Unfit {
  std::string path;
  std::string message;
};

[[noreturn]] void unfit(std::string path, std::string message) { throw Unfit{std::move(path), std::move(message)}; }

// Adds the place to a mismatch: args::read knows only the value, the caller knows the path.
template <class T>
T read_at(const json& v, const std::string& path) {
  try {
    return args::read<T>(v);
  } catch (const args::Mismatch& m) {
    unfit(path, m.what());
  }
}

std::vector<const json*> fields_at(const json& v, const std::string& path, std::string_view record,
                                   std::initializer_list<args::Field> fields) {
  try {
    return args::record_fields(v, record, fields);
  } catch (const args::Mismatch& m) {
    unfit(path, m.what());
  }
}

FormDataPart read_part(const json& v, const std::string& path) {
  auto f = fields_at(v, path, "FormDataPart",
                     {{"name", "", true}, {"value", "", false}, {"blob_base64", "", false}, {"filename", "", false}});
  // Stands in for an absent field, which is thus read the same way as an explicit null.
  static const json null_value;
  auto at = [&](std::size_t i) -> const json& { return f[i] ? *f[i] : null_value; };
  FormDataPart p;
  p.name = read_at<std::string>(at(0), path + ".name");
  p.value = read_at<std::optional<std::string>>(at(1), path + ".value");
  p.blob_base64 = read_at<std::optional<std::string>>(at(2), path + ".blob_base64");
  p.filename = read_at<std::optional<std::string>>(at(3), path + ".filename");
  return p;
}

ProxyRequest map_record(const json& root, const std::vector<TrackingSax::Duplicate>& duplicates) {
  static const std::set<std::string> kTopFields = {"url", "method", "headers", "body", "formData", "form_data"};
  static const std::set<std::string> kPartFields = {"name", "value", "blob_base64", "filename"};
  // A field given twice is refused; unknown keys may repeat.
  for (const auto& d : duplicates) {
    // Runs before the fields are read, so a repeated key is reported even when another field is
    // missing. Both spellings are reported as form_data.
    if (d.object_path.empty() && kTopFields.count(d.key))
      unfit("", "duplicate field `" + std::string(d.key == "formData" ? "form_data" : d.key) + "`");
  }
  auto f = fields_at(root, "", "ProxyRequest",
                     {{"url", "", true},
                      {"method", "", true},
                      {"headers", "", false},
                      {"body", "", false},
                      {"form_data", "formData", false}});
  // f follows the order of the list above, and an optional field that is absent is a null pointer,
  // hence the tests before use.
  ProxyRequest r;
  r.url = read_at<std::string>(*f[0], "url");
  r.method = read_at<std::string>(*f[1], "method");
  if (f[2]) r.headers = read_at<std::map<std::string, std::string>>(*f[2], "headers");
  if (f[3]) r.body = read_at<std::optional<std::string>>(*f[3], "body");
  // Null leaves form_data unset, as if absent, while an empty array gives a list that is present
  // with no parts.
  if (f[4] && !f[4]->is_null()) {
    // Error paths use the spelling the client sent. A record given as an array has no keys, so the
    // position of form_data in it, 4, is named.
    const std::string key = root.is_object() ? (root.contains("formData") ? "formData" : "form_data") : "[4]";
    if (!f[4]->is_array()) unfit(key, "invalid type: " + args::describe(*f[4]) + ", expected a sequence");
    std::vector<FormDataPart> parts;
    for (std::size_t i = 0; i < f[4]->size(); ++i) {
      std::string path = key + "[" + std::to_string(i) + "]";
      for (const auto& d : duplicates) {
        // A path of two steps, this key and this index, means the part object itself, so repeats
        // deeper inside a part are not matched here.
        if (d.object_path.size() == 2 && !d.object_path[0].is_index && d.object_path[0].key == key &&
            d.object_path[1].is_index && d.object_path[1].index == i && kPartFields.count(d.key))
          unfit(path, "duplicate field `" + d.key + "`");
      }
      parts.push_back(read_part((*f[4])[i], path));
    }
    r.form_data = std::move(parts);
  }
  return r;
}

}  // namespace

bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  // Tab and 0x20 to 0x7E pass; another byte anywhere, even in a parameter, rejects the header
  // before it is parsed.
  for (unsigned char c : *content_type)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  auto mt = net::parse_media_type(*content_type);
  if (!mt) return false;
  // The suffix test takes "application/problem+json"; "text/json" fails on its type.
  return mt->type == "application" && (mt->subtype == "json" || mt->subtype.ends_with("+json"));
}

Result<ProxyRequest> read_proxy_request(std::string_view body) {
  json root;
  TrackingSax sax(root);
  // The last argument makes the parser demand the end of the input after the value, so a body of
  // "{} {}" is a syntax error.
  bool ok = json::sax_parse(body.begin(), body.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok || !sax.error.empty()) {
    std::string where = path_text(sax.error_path);
    return std::unexpected(Error{ErrorKind::InvalidInput,
                                 std::string(kJsonSyntaxFailed) + (where.empty() ? "" : where + ": ") +
                                     (sax.error.empty() ? std::string("the body is not one JSON value") : sax.error),
                                 400});
  }
  try {
    return map_record(root, sax.duplicates);
  } catch (const Unfit& u) {
    return std::unexpected(Error{ErrorKind::InvalidInput,
                                 std::string(kJsonDataFailed) + (u.path.empty() ? "" : u.path + ": ") + u.message,
                                 422});
  }
}

}  // namespace corvalendix
