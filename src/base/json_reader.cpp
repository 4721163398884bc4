/*
 * Adapts simdjson's DOM to JsonValue by copying an element's bytes into the value's fixed storage
 * and back, which the static_asserts allow. The typed getters and the readJson overloads turn a
 * kind mismatch into a "json: cannot read X as Y" error. JsonParser owns one simdjson parser, and
 * the values it returns point into that parser's document, which simdjson reuses on the next
 * parse. JsonObjectReader gathers an object's fields, inline up to a fixed count and in a vector
 * beyond that. It finds keys by scanning onward from the last hit.
 */
#include "base/json_reader.h"

#include <cstring>

#include <simdjson.h>

namespace keepframe {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

static_assert(sizeof(element) <= sizeof(JsonValue::storage_));
static_assert(std::is_trivially_copyable_v<element>);

element elementOf(const JsonValue& v) {
  element e;
  std::memcpy(static_cast<void*>(&e), v.storage_, sizeof e);
  return e;
}

JsonValue valueOf(element e) {
  JsonValue v;
  std::memcpy(v.storage_, static_cast<const void*>(&e), sizeof e);
  return v;
}

const char* kindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "boolean";
    case JsonValue::Kind::Integer:
    case JsonValue::Kind::Double: return "number";
    case JsonValue::Kind::String: return "string";
    case JsonValue::Kind::Array: return "array";
    case JsonValue::Kind::Object: return "object";
  }
  return "value";
}

Error typeError(const JsonValue& v, std::string_view wanted) {
  return errorf("json: cannot read {} as {}", kindName(v.kind()), wanted);
}

}  // namespace

JsonValue::Kind JsonValue::kind() const {
  switch (elementOf(*this).type()) {
    case element_type::NULL_VALUE: return Kind::Null;
    case element_type::BOOL: return Kind::Bool;
    case element_type::INT64:
    case element_type::UINT64: return Kind::Integer;
    case element_type::DOUBLE: return Kind::Double;
    case element_type::STRING: return Kind::String;
    case element_type::ARRAY: return Kind::Array;
    case element_type::OBJECT: return Kind::Object;
  }
  return Kind::Null;
}

Result<std::string_view> JsonValue::getString() const {
  std::string_view text;
  if (elementOf(*this).get_string().get(text)) return typeError(*this, "string");
  return text;
}

Result<int64_t> JsonValue::getInt() const {
  element e = elementOf(*this);
  int64_t number;
  // simdjson types a number as UINT64 only when it exceeds INT64_MAX, so such a number gets its
  // own out-of-range message instead of a type error.
  if (e.type() == element_type::UINT64) return Error{"json: number out of range of a 64-bit integer"};
  if (e.get_int64().get(number)) return typeError(*this, "integer");
  return number;
}

Result<double> JsonValue::getDouble() const {
  double number;
  if (elementOf(*this).get_double().get(number)) return typeError(*this, "number");
  return number;
}

Result<bool> JsonValue::getBool() const {
  bool flag;
  if (elementOf(*this).get_bool().get(flag)) return typeError(*this, "boolean");
  return flag;
}

Result<void> JsonValue::forEachItem(const std::function<Result<void>(const JsonValue&)>& fn) const {
  simdjson::dom::array array;
  if (elementOf(*this).get_array().get(array)) return typeError(*this, "array");
  for (element item : array) {
    if (auto r = fn(valueOf(item)); !r) return r;
  }
  return {};
}

Result<void> JsonValue::forEachField(
    const std::function<Result<void>(std::string_view, const JsonValue&)>& fn) const {
  simdjson::dom::object object;
  if (elementOf(*this).get_object().get(object)) return typeError(*this, "object");
  for (auto field : object) {
    if (auto r = fn(field.key, valueOf(field.value)); !r) return r;
  }
  return {};
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const {
  simdjson::dom::object object;
  if (elementOf(*this).get_object().get(object)) return std::nullopt;
  element found;
  if (object.at_key(key).get(found)) return std::nullopt;
  return valueOf(found);
}

struct JsonParser::Impl {
  simdjson::dom::parser parser;
};

JsonParser::JsonParser() : impl_(std::make_unique<Impl>()) {}
JsonParser::~JsonParser() = default;

Result<JsonValue> JsonParser::parse(std::string_view text) {
  element root;
  // The trailing true lets simdjson copy `text` into its own padded buffer, since a string_view
  // carries none of the padding simdjson reads past the end.
  if (auto code = impl_->parser.parse(text.data(), text.size(), true).get(root)) {
    return Error{std::string("json: ") + simdjson::error_message(code)};
  }
  return valueOf(root);
}

Result<void> readJson(const JsonValue& v, std::string& out) {
  auto text = v.getString();
  if (!text) return text.error();
  out.assign(*text);
  return {};
}

Result<void> readJson(const JsonValue& v, int64_t& out) {
  auto number = v.getInt();
  if (!number) return number.error();
  out = *number;
  return {};
}

Result<void> readJson(const JsonValue& v, int& out) {
  auto number = v.getInt();
  if (!number) return number.error();
  // For example, 3000000000 is a valid 64-bit integer but fails here with the 32-bit message.
  if (*number < INT32_MIN || *number > INT32_MAX) return Error{"json: number out of range of a 32-bit integer"};
  out = static_cast<int>(*number);
  return {};
}

Result<void> readJson(const JsonValue& v, double& out) {
  auto number = v.getDouble();
  if (!number) return number.error();
  out = *number;
  return {};
}

Result<void> readJson(const JsonValue& v, bool& out) {
  auto flag = v.getBool();
  if (!flag) return flag.error();
  out = *flag;
  return {};
}

JsonObjectReader::JsonObjectReader(const JsonValue& v) {
  simdjson::dom::object object;
  if (elementOf(v).get_object().get(object)) {
    // A null value reads as an object with no fields and no error. Any other non-object records a
    // type error for finish to report.
    if (v.kind() != JsonValue::Kind::Null) error_ = typeError(v, "object");
    return;
  }
  size_t n = 0;
  for (auto field : object) {
    Field read(field.key, valueOf(field.value));
    // The first kInlineFields fields go inline. At the next field, all the inline ones are copied
    // to spilled_, and every later field is appended there.
    if (spilled_.empty() && n < kInlineFields) {
      inline_[n++] = read;
      continue;
    }
    if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.end());
    spilled_.push_back(read);
  }
  // fields_ spans only the n filled inline slots, or the whole vector once the fields have
  // spilled.
  fields_ = spilled_.empty() ? std::span<Field>(inline_.data(), n) : std::span<Field>(spilled_);
}

const JsonValue* JsonObjectReader::lookup(std::string_view key) {
  const size_t count = fields_.size();
  for (size_t k = 0; k < count; ++k) {
    // The scan starts at next_ and wraps around, so fields read in document order are each found
    // on the first comparison. With 3 fields and next_ at 2, it checks 2, 0, 1.
    size_t at = next_ + k < count ? next_ + k : next_ + k - count;
    if (fields_[at].first == key) {
      // next_ may become equal to count; the wrap above maps it back to 0.
      next_ = at + 1;
      return &fields_[at].second;
    }
  }
  return nullptr;
}

void JsonObjectReader::fail(std::string_view key, const Error& cause) {
  // Overwrites any earlier error, so finish reports the last failure, with the key appended:
  // "json: cannot read string as integer (field "size")".
  error_ = errorf("{} (field \"{}\")", cause.message, key);
}

Result<void> JsonObjectReader::finish() const {
  // An empty message means no error was recorded.
  if (!error_.message.empty()) return error_;
  return {};
}

}  // namespace keepframe
