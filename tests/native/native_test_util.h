#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "native/photos_native.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {

// Takes a document from the bridge, releases it and returns its text
// ("<null>" for no document).
inline std::string takeDocument(char* document) {
  if (document == nullptr) return "<null>";
  std::string text(document);
  photos_free_string(document);
  return text;
}

namespace detail {

inline void writeCanonical(JsonWriter& w, const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      w.null();
      break;
    case JsonValue::Kind::Bool:
      w.boolean(*v.getBool());
      break;
    case JsonValue::Kind::Integer:
      w.integer(*v.getInt());
      break;
    case JsonValue::Kind::Double:
      w.number(*v.getDouble());
      break;
    case JsonValue::Kind::String:
      w.string(*v.getString());
      break;
    case JsonValue::Kind::Array:
      w.beginArray();
      (void)v.forEachItem([&](const JsonValue& item) -> Result<void> {
        writeCanonical(w, item);
        return {};
      });
      w.endArray();
      break;
    case JsonValue::Kind::Object: {
      std::map<std::string, bool> names;
      (void)v.forEachField([&](std::string_view name, const JsonValue&) -> Result<void> {
        names[std::string(name)] = true;
        return {};
      });
      w.beginObject();
      for (const auto& [name, unused] : names) {
        w.key(name);
        writeCanonical(w, *v.find(name));
      }
      w.endObject();
      break;
    }
  }
}

}  // namespace detail

// The JSON text with object keys sorted, so documents compare whatever order
// their keys were written in; the text itself when it is not JSON.
inline std::string canonicalJson(std::string_view text) {
  JsonParser parser;
  Result<JsonValue> root = parser.parse(text);
  if (!root) return std::string(text);
  JsonWriter w;
  detail::writeCanonical(w, *root);
  return w.take();
}

// The value at a dotted path ("assets.0.resources.1.size": numbers index
// arrays) in canonical form, or "<absent>".
inline std::string jsonPath(std::string_view text, std::string_view path) {
  JsonParser parser;
  Result<JsonValue> root = parser.parse(text);
  if (!root) return "<not json>";
  std::optional<JsonValue> at = *root;
  while (at && !path.empty()) {
    const size_t dot = path.find('.');
    const std::string step(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (at->kind() == JsonValue::Kind::Array) {
      std::optional<JsonValue> item;
      int remaining = std::atoi(step.c_str());
      (void)at->forEachItem([&](const JsonValue& v) -> Result<void> {
        if (remaining-- == 0) item = v;
        return {};
      });
      at = item;
    } else {
      at = at->find(step);
    }
  }
  if (!at) return "<absent>";
  JsonWriter w;
  detail::writeCanonical(w, *at);
  return w.take();
}

#define EXPECT_DOCUMENT(document, expected) \
  EXPECT_EQ(::keepframe::testing::canonicalJson(document), ::keepframe::testing::canonicalJson(expected))

// One slot read field by field, as the core reads it.
inline export_progress_t readSlot(int index) {
  export_progress_t& slot = photos_get_progress_slots()[index];
  return export_progress_t{
      std::atomic_ref<int>(slot.active).load(std::memory_order_relaxed),
      std::atomic_ref<double>(slot.progress).load(std::memory_order_relaxed),
      std::atomic_ref<int64_t>(slot.bytes_done).load(std::memory_order_relaxed),
      std::atomic_ref<int64_t>(slot.bytes_total).load(std::memory_order_relaxed),
  };
}

inline bool slotIsClear(int index) {
  export_progress_t s = readSlot(index);
  return s.active == 0 && s.progress == 0.0 && s.bytes_done == 0 && s.bytes_total == 0;
}

inline bool allSlotsClear() {
  for (int i = 0; i < photos_get_progress_slot_count(); ++i) {
    if (!slotIsClear(i)) return false;
  }
  return true;
}

// Sets the process's time zone, and puts the previous one back at the end.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Runs `body` in a child process and expects it to find no problem; the body
// returns a description of what went wrong, or "". Cancellation lasts for
// the rest of a process, so every test that cancels runs this way.
inline void expectInChildProcess(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problem = body();
        if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
        std::fflush(stderr);
        std::_Exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The time-out given to a wait whose answer the fake holds back
// (Delivery::held()) or never gives: nothing else is waited for, so it can
// be short.
inline constexpr std::chrono::milliseconds kHeldAnswerWait{50};

// How a request of the fake library moves: its progress steps, reported
// one every kPacedStep, and when it answers. Every one of them takes longer
// than kPacedSilence, the time-out the tests give the wait; only those that
// stop making progress must time out.
struct PacedRequest {
  const char* name;
  std::vector<double> progress;
  Delivery delivery;
  bool timesOut;
};
// The silence allowed is ten steps, so that a step delayed by a busy
// machine (sanitizers, parallel tests) is not taken for a stall; the steady
// request still takes twice as long as the silence in all.
inline constexpr std::chrono::milliseconds kPacedStep{50};
inline constexpr std::chrono::milliseconds kPacedSilence{500};
inline std::vector<PacedRequest> pacedRequests() {
  const Delivery started = Delivery::after(std::chrono::milliseconds(0));
  std::vector<double> steady, stalled;
  for (int step = 1; step <= 20; ++step) {
    steady.push_back(step / 20.0);
    stalled.push_back(0.3);
  }
  return {
      {"steady", steady, started, false},
      {"stalled", stalled, started, true},
      {"silent", {}, Delivery::never(), true},
  };
}

}  // namespace keepframe::testing
