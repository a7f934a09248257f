#pragma once
// The JSON of every command's --json, made with one library (nlohmann-json).
// Keys keep the order in which a command puts them, so that the documents
// read in the order the documentation lists their keys.

#include <string>

#include <nlohmann/json.hpp>

namespace tessora {

using Json = nlohmann::ordered_json;

// One document on one line, without its line end: compact, UTF-8. Bytes
// that are not UTF-8 (a folder name may hold any) become U+FFFD, so the
// result is always valid JSON.
inline std::string Json_Line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessora
