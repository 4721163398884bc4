#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace keepframe {

// The one JSON encoder of the program. Records are written field by field in
// their declared order; maps come out with sorted keys. Strings are escaped
// so the output is safe to embed in HTML ("<", ">", "&" as \u003c ...), with
// U+2028/U+2029 escaped and invalid UTF-8 replaced by U+FFFD. Floats use the
// shortest text that reads back exactly.
//
// A record type takes part by providing, next to the type,
//   void writeJson(JsonWriter& w, const Record& r);
class JsonWriter {
 public:
  enum class Style { Compact, Pretty };  // Pretty: two-space indent

  explicit JsonWriter(Style style = Style::Compact) : style_(style) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& integer(int64_t number);
  JsonWriter& unsignedInteger(uint64_t number);
  JsonWriter& number(double number);
  JsonWriter& boolean(bool flag);
  JsonWriter& null();

  // Writes any supported value: text, numbers, booleans, optionals (null
  // when absent), vectors, string-keyed maps and records.
  template <typename T>
  JsonWriter& value(const T& v);

  template <typename T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // Leaves the field out when its value is empty text, zero, false, an empty
  // list or map, or an absent optional.
  template <typename T>
  JsonWriter& fieldOmitEmpty(std::string_view name, const T& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void newline();

  struct Level {
    bool isObject;
    int count = 0;
  };
  Style style_;
  std::string out_;
  std::vector<Level> stack_;
  bool afterKey_ = false;
};

// Appends `text` as a JSON string literal (with quotes) to `out`.
void appendJsonString(std::string& out, std::string_view text);
// Appends the shortest round-trip text of `number` to `out`.
void appendJsonNumber(std::string& out, double number);

namespace json_detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsStringMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

template <typename T>
constexpr bool isStringLike = std::is_convertible_v<const T&, std::string_view>;

}  // namespace json_detail

template <typename T>
bool jsonIsEmpty(const T& v) {
  using namespace json_detail;
  if constexpr (isStringLike<T>) {
    return std::string_view(v).empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return v.empty();
  } else {
    static_assert(!sizeof(T), "records are never empty; wrap them in std::optional");
  }
}

template <typename T>
JsonWriter& JsonWriter::value(const T& v) {
  using namespace json_detail;
  if constexpr (isStringLike<T>) {
    return string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return integer(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return unsignedInteger(static_cast<uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return number(static_cast<double>(v));
  } else if constexpr (IsOptional<T>::value) {
    return v ? value(*v) : null();
  } else if constexpr (IsVector<T>::value) {
    beginArray();
    for (const auto& item : v) value(item);
    return endArray();
  } else if constexpr (IsStringMap<T>::value) {
    beginObject();
    for (const auto& [k, item] : v) field(k, item);
    return endObject();
  } else {
    writeJson(*this, v);
    return *this;
  }
}

template <typename T>
JsonWriter& JsonWriter::fieldOmitEmpty(std::string_view name, const T& v) {
  if (!jsonIsEmpty(v)) field(name, v);
  return *this;
}

// Encodes one value: compact by default, or two-space indented.
template <typename T>
std::string encodeJson(const T& v, JsonWriter::Style style = JsonWriter::Style::Compact) {
  JsonWriter w(style);
  w.value(v);
  return w.take();
}

// One record of a JSON-lines file: compact, followed by "\n".
template <typename T>
std::string encodeJsonLine(const T& v) {
  std::string line = encodeJson(v);
  line.push_back('\n');
  return line;
}

}  // namespace keepframe
