#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"

namespace keepframe {

// A read-only view of one value inside a parsed document. It stays valid
// while the JsonParser that produced it is alive and has not parsed again.
class JsonValue {
 public:
  enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

  Kind kind() const;
  bool isNull() const { return kind() == Kind::Null; }

  Result<std::string_view> getString() const;
  Result<int64_t> getInt() const;  // a fraction or a too-large number is an error
  Result<double> getDouble() const;
  Result<bool> getBool() const;

  // Arrays and objects; both fail on a value of another kind.
  Result<void> forEachItem(const std::function<Result<void>(const JsonValue&)>& fn) const;
  Result<void> forEachField(
      const std::function<Result<void>(std::string_view, const JsonValue&)>& fn) const;
  // The value of the first field named `key` of an object; absent when the
  // key is missing or this is not an object.
  std::optional<JsonValue> find(std::string_view key) const;

  // Holds a simdjson element without exposing simdjson to every includer.
  alignas(8) unsigned char storage_[16];
};

// Parses JSON text; one parser can be reused for many documents (the values
// of the previous document become invalid).
class JsonParser {
 public:
  JsonParser();
  ~JsonParser();
  JsonParser(const JsonParser&) = delete;
  JsonParser& operator=(const JsonParser&) = delete;

  Result<JsonValue> parse(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- Decoding values into C++ types -------------------------------------
//
// Missing keys and nulls leave the target untouched (empty); a value of the
// wrong JSON type is an error. Records take part by providing
//   Result<void> readJson(const JsonValue& v, Record& out);
// usually written with JsonObjectReader.

Result<void> readJson(const JsonValue& v, std::string& out);
Result<void> readJson(const JsonValue& v, int64_t& out);
Result<void> readJson(const JsonValue& v, int& out);
Result<void> readJson(const JsonValue& v, double& out);
Result<void> readJson(const JsonValue& v, bool& out);

template <typename T>
Result<void> readJson(const JsonValue& v, std::vector<T>& out) {
  out.clear();
  if (v.isNull()) return {};
  return v.forEachItem([&](const JsonValue& item) -> Result<void> {
    T element{};
    if (auto r = readJson(item, element); !r) return r;
    out.push_back(std::move(element));
    return {};
  });
}

template <typename T>
Result<void> readJson(const JsonValue& v, std::optional<T>& out) {
  if (v.isNull()) {
    out.reset();
    return {};
  }
  T element{};
  if (auto r = readJson(v, element); !r) return r;
  out = std::move(element);
  return {};
}

template <typename T>
Result<void> readJson(const JsonValue& v, std::map<std::string, T>& out) {
  out.clear();
  if (v.isNull()) return {};
  return v.forEachField([&](std::string_view key, const JsonValue& item) -> Result<void> {
    T element{};
    if (auto r = readJson(item, element); !r) return r;
    out[std::string(key)] = std::move(element);
    return {};
  });
}

// Reads the fields of one object, remembering the first error:
//   JsonObjectReader r(v);
//   r.read("id", album.ID);
//   return r.finish();
class JsonObjectReader {
 public:
  explicit JsonObjectReader(const JsonValue& v);
  // Its fields may lie inside it.
  JsonObjectReader(const JsonObjectReader&) = delete;
  JsonObjectReader& operator=(const JsonObjectReader&) = delete;

  template <typename T>
  JsonObjectReader& read(std::string_view key, T& out) {
    if (!error_.message.empty()) return *this;
    const JsonValue* field = lookup(key);
    if (!field || field->isNull()) return *this;
    if (auto r = readJson(*field, out); !r) fail(key, r.error());
    return *this;
  }

  Result<void> finish() const;

 private:
  // The field named `key`. Readers ask for keys in the order writers put
  // them, so the search starts after the previous hit. (A key given twice,
  // which no writer does, resolves to one of its values.)
  const JsonValue* lookup(std::string_view key);
  void fail(std::string_view key, const Error& cause);

  using Field = std::pair<std::string_view, JsonValue>;
  // Records have a few dozen fields at most, kept here rather than in a
  // fresh allocation per object read; larger objects spill to the heap.
  static constexpr size_t kInlineFields = 32;
  std::array<Field, kInlineFields> inline_;
  std::vector<Field> spilled_;
  std::span<Field> fields_;
  size_t next_ = 0;
  Error error_;
};

// Parses `text` and decodes it as T.
template <typename T>
Result<T> decodeJson(std::string_view text) {
  JsonParser parser;
  auto parsed = parser.parse(text);
  if (!parsed) return parsed.error();
  T out{};
  if (auto r = readJson(*parsed, out); !r) return r.error();
  return out;
}

}  // namespace keepframe
