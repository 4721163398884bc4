// What the JSON-lines store holds while it counts and walks a manifest,
// measured by counting every allocation of this test program: the index
// takes a fixed number of bytes per entry, and loading or walking holds
// nothing else that grows with the manifest.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <fmt/format.h>

#include "base/fs.h"
#include "manifest/jsonl/store.h"
#include "support/scratch_dir.h"
#include "support/faulty_file_system.h"

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

// Each block carries its size in front of it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  const int64_t now = liveBytes += static_cast<int64_t>(size);
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  liveBytes -= static_cast<int64_t>(*static_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
// The forms that do not throw too: a sanitizer's runtime would otherwise
// hand out their blocks, and they would come back here without a header.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace keepframe::manifest::jsonl {
namespace {

// The peak of live allocations above what was live when it starts.
class PeakAbove {
 public:
  PeakAbove() : base_(liveBytes.load()) { peakBytes = base_; }
  int64_t bytes() const { return peakBytes.load() - base_; }

 private:
  int64_t base_;
};

// A manifest of `count` entries, every field distinct, written as today's
// program writes it.
std::string manifestOf(size_t count) {
  std::string content;
  for (size_t i = 0; i < count; ++i) {
    Entry e{fmt::format("{:08X}-0000-4000-8000-{:012X}/L0/001", i, i * 7),
            fmt::format("{:04}_IMG_{:06}.jpg", i % 500, i),
            fmt::format("Album {:04}/{:04}_IMG_{:06}.jpg", i / 500, i % 500, i),
            static_cast<int64_t>(1000 + i),
            "local",
            "",
            static_cast<int64_t>(1700000000 + i),
            static_cast<int64_t>(2000 + i),
            static_cast<int64_t>(1600000000 + i)};
    content += encodeLine(e);
  }
  return content;
}

TEST(JsonlStoreMemory, CountingAndWalkingDoNotGrowPerEntryWithTheManifest) {
  // The read buffers and the parser, whatever the manifest (about 17 MB).
  constexpr int64_t kBeyondIndex = 24 << 20;
  for (size_t count : {50000u, 200000u}) {
    testing::ScratchDir dir;
    ASSERT_TRUE(fs::writeFile(dir / "downloads.jsonl", manifestOf(count), 0644));

    PeakAbove loading;
    auto store = loadFile(testing::realFs(), dir / "downloads.jsonl");
    ASSERT_EQ(store->Count(), count);
    const auto index = static_cast<int64_t>(store->indexBytes());
    EXPECT_LE(index, static_cast<int64_t>(count) * 80) << count;
    EXPECT_LE(loading.bytes() - index, kBeyondIndex) << count;

    PeakAbove walking;
    size_t walked = 0;
    int64_t sizes = 0;
    store->ForEach([&](const Entry& e) {
      ++walked;
      sizes += e.Size;
    });
    EXPECT_EQ(walked, count);
    // 1000 + i for every i below count.
    EXPECT_EQ(sizes, static_cast<int64_t>(count) * 1000 + static_cast<int64_t>(count * (count - 1) / 2));
    EXPECT_LE(walking.bytes(), kBeyondIndex) << count;
  }
}

}  // namespace
}  // namespace keepframe::manifest::jsonl
