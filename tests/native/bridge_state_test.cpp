/*
 * Tests the shared progress table: its byte layout as C sees it, the activate, report and reset
 * cycle of one slot, and bounds on slot indices. It also covers clearing all slots, freeing
 * returned documents and the process-wide cancel flag.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "native/bridge_state.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {
namespace {

using native::activate_slot;
using native::reset_slot;
using native::set_slot_progress;

class SlotTest : public ::testing::Test {
 protected:
  // Clears the table after each test, so one test's slots do not carry into the next.
  void TearDown() override { photos_reset_progress_slots(); }
};

TEST(SlotLayoutTest, MatchesTheCRecord) {
  // The offsets 0, 8, 16 and 24 must match the C declaration of export_progress_t, and the table
  // holds 16 slots.
  EXPECT_EQ(offsetof(export_progress_t, active), 0u);
  EXPECT_EQ(offsetof(export_progress_t, progress), 8u);
  EXPECT_EQ(offsetof(export_progress_t, bytes_done), 16u);
  EXPECT_EQ(offsetof(export_progress_t, bytes_total), 24u);
  EXPECT_EQ(photos_get_progress_slot_count(), 16);
  EXPECT_NE(photos_get_progress_slots(), nullptr);
}

TEST_F(SlotTest, LifeCycleActivatesReportsAndClears) {
  // Activation starts progress at zero, and setting progress keeps the slot active.
  activate_slot(3);
  EXPECT_EQ(readSlot(3).active, 1);
  EXPECT_EQ(readSlot(3).progress, 0.0);
  set_slot_progress(3, 0.25);
  EXPECT_EQ(readSlot(3).active, 1);
  EXPECT_EQ(readSlot(3).progress, 0.25);
  reset_slot(3);
  EXPECT_TRUE(slotIsClear(3));
}

TEST_F(SlotTest, IndicesOutsideTheTableTouchNothing) {
  // Indices outside 0 to 15 are ignored by every slot call, so a caller passing -1 reports to no
  // slot.
  for (int index : {-1, 16, 1000, -1000}) {
    activate_slot(index);
    set_slot_progress(index, 0.5);
    EXPECT_TRUE(allSlotsClear()) << index;
  }
  activate_slot(0);
  set_slot_progress(0, 0.5);
  // Resetting an out-of-range index must not spill onto slot 0.
  for (int index : {-1, 16}) reset_slot(index);
  EXPECT_EQ(readSlot(0).active, 1);
  EXPECT_EQ(readSlot(0).progress, 0.5);
}

TEST_F(SlotTest, ResetClearsEverySlot) {
  for (int i = 0; i < 16; ++i) {
    activate_slot(i);
    set_slot_progress(i, 0.75);
  }
  photos_reset_progress_slots();
  EXPECT_TRUE(allSlotsClear());
}

// A document is the caller's to free with photos_free_string, which takes a
// null pointer too, as free(3) does: the bridge answers some calls with none.
TEST(FreeStringTest, TakesBackDocumentsAndNull) {
  ScopedFakeLibrary fake;
  fake->addAlbum("A/L0/040", "Summer");
  char* document = photos_list_albums_json();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(std::string(document), R"({"albums":[{"id":"A/L0/040","title":"Summer"}]})");
  photos_free_string(document);
  photos_free_string(nullptr);
}

TEST(CancelFlagTest, StartsClearAndStaysSetOnceSet) {
  EXPECT_EQ(photos_request_is_cancelled(), 0);
  // The child process keeps its raised flag away from the other tests here.
  expectInChildProcess([]() -> std::string {
    photos_request_cancel();
    if (photos_request_is_cancelled() != 1) return "not cancelled after photos_request_cancel";
    // Clearing the slots leaves the cancel flag alone.
    photos_reset_progress_slots();
    if (photos_request_is_cancelled() != 1) return "slot reset cleared the cancel flag";
    photos_request_cancel();
    if (photos_request_is_cancelled() != 1) return "second cancel changed the flag";
    return "";
  });
  EXPECT_EQ(photos_request_is_cancelled(), 0) << "the child's cancellation leaked into this process";
}

}  // namespace
}  // namespace keepframe::testing
