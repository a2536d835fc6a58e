// The record arguments of the command table, read from objects or from arrays in the
// declared field order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/args.hpp"
#include "net/request_records.hpp"  // FormDataPart, ProxyFetchArgs

namespace corvalendix {

// The JSON key for base64_data is base64Data, as the reader below spells it; only the member has
// the underscore.
struct WriteBase64BatchItem {
  std::string path;
  std::string base64_data;
};

struct AssetData {
  std::string id;
  std::string data;
  std::string asset_type;
  std::string filename;
};

// Same layout as AssetData, but with a path in second place where that one carries the data
// itself.
struct AssetFileRef {
  std::string id;
  std::string path;
  std::string asset_type;
  std::string filename;
};

}  // namespace corvalendix

namespace corvalendix::args {

// Must stay above Read<ProxyFetchArgs>, which reads a list of these parts: a specialization has to
// be declared before the first use that would instantiate it.
template <>
struct Read<FormDataPart> {
  static FormDataPart from(const json& v) {
    auto f = record_fields(
        v, "FormDataPart",
        {{"name", "", true}, {"value", "", false}, {"blob_base64", "", false}, {"filename", "", false}});
    // The numbers are positions in the list above, and the braces fill the members in declared
    // order. List, numbers and struct must change together; swapped fields of the same type would
    // still compile.
    return {field<std::string>(f, 0), field<std::optional<std::string>>(f, 1), field<std::optional<std::string>>(f, 2),
            field<std::optional<std::string>>(f, 3)};
  }
};

template <>
struct Read<ProxyFetchArgs> {
  static ProxyFetchArgs from(const json& v) {
    // Unlike the ProxyRequest reader of the built-in proxy, this one marks headers as required.
    // form_data and timeout_secs also have a camel-case spelling.
    auto f = record_fields(v, "ProxyFetchArgs",
                           {{"url", "", true},
                            {"method", "", true},
                            {"headers", "", true},
                            {"body", "", false},
                            {"form_data", "formData", false},
                            {"timeout_secs", "timeoutSecs", false}});
    return {field<std::string>(f, 0),
            field<std::string>(f, 1),
            field<std::map<std::string, std::string>>(f, 2),
            field<std::optional<std::string>>(f, 3),
            field<std::optional<std::vector<FormDataPart>>>(f, 4),
            field<std::optional<std::uint64_t>>(f, 5)};
  }
};

template <>
struct Read<WriteBase64BatchItem> {
  static WriteBase64BatchItem from(const json& v) {
    auto f = record_fields(v, "WriteBase64BatchItem", {{"path", "", true}, {"base64Data", "", true}});
    return {field<std::string>(f, 0), field<std::string>(f, 1)};
  }
};

template <>
struct Read<AssetData> {
  static AssetData from(const json& v) {
    // All four are required strings, so a wrong order here would show up only as mixed-up values,
    // not as a compile error.
    auto f = record_fields(v, "AssetData",
                           {{"id", "", true}, {"data", "", true}, {"assetType", "", true}, {"filename", "", true}});
    return {field<std::string>(f, 0), field<std::string>(f, 1), field<std::string>(f, 2), field<std::string>(f, 3)};
  }
};

template <>
struct Read<AssetFileRef> {
  static AssetFileRef from(const json& v) {
    // Position 1 is path here and data in AssetData; an array written for one record would also
    // fit the other.
    auto f = record_fields(v, "AssetFileRef",
                           {{"id", "", true}, {"path", "", true}, {"assetType", "", true}, {"filename", "", true}});
    return {field<std::string>(f, 0), field<std::string>(f, 1), field<std::string>(f, 2), field<std::string>(f, 3)};
  }
};

}  // namespace corvalendix::args
