/*
 * Tests a heap that hands out real memory but counts it against a set budget. Allocation, freeing,
 * and mark and release change the same count, which MemAvail, MaxAvail and HeapUsed report, so the
 * tests check it after each kind of change. ResetHeap before and after a test keeps blocks and
 * budget from leaking into the next one.
 */
#include "rtl/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/halt.h"

namespace {

struct HeapFixture : ::testing::Test {
  void SetUp() override {
    rtl::ResetHeap();
    rtl::ResetRuntime();
    rtl::SetErrorOutput([this](const std::string& line) { errors += line; });
  }
  void TearDown() override {
    rtl::ResetHeap();
    rtl::ResetRuntime();
  }
  // Messages are joined without a separator, so a test clears this before it expects one exact
  // message.
  std::string errors;
};

TEST_F(HeapFixture, BudgetRefusesWhatItCannotSupply) {
  EXPECT_EQ(rtl::MemAvail(), 400000u);
  rtl::SetHeapBudget(1000);
  // Each step allocates `size` bytes, or frees the block of an earlier step, and then checks
  // what is left of the budget.
  const struct {
    // Otherwise the index of the earlier step whose block is freed; size must then repeat the size
    // of that step.
    int free_step;  // -1: allocate
    size_t size;
    bool granted;
    size_t left;
  } steps[] = {
      {-1, 600, true, 400},        // 0
      {-1, 401, false, 400},       // 1: one byte too many
      {-1, 400, true, 0},          // 2: exactly the rest
      {-1, 1, false, 0},           // 3
      {-1, 0, true, 0},            // 4: zero bytes still fit
      {0, 600, true, 600},         // 5: free step 0
      {-1, SIZE_MAX, false, 600},  // 6
      {2, 400, true, 1000},        // 7: free step 2
  };
  void* blocks[std::size(steps)] = {};
  // The SIZE_MAX step comes while 400 bytes are in use. Adding the two would wrap around to 399
  // and seem to fit in 1000, so the request has to be compared with what is left.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " size " + std::to_string(s.size));
    if (s.free_step < 0) {
      blocks[i] = rtl::GetMem(s.size);
      EXPECT_EQ(blocks[i] != nullptr, s.granted);
      if (blocks[i]) std::memset(blocks[i], 0xA5, s.size);  // the block is real memory
    } else {
      rtl::FreeMem(blocks[s.free_step], s.size);
    }
    EXPECT_EQ(rtl::MaxAvail(), s.left);
    EXPECT_EQ(rtl::MemAvail(), s.left);
    EXPECT_EQ(rtl::HeapUsed(), 1000 - s.left);
  }
  EXPECT_NE(blocks[4], nullptr) << "a zero-sized block has an address";
}

TEST_F(HeapFixture, ReleaseFreesWhatWasAllocatedAfterTheMark) {
  void* before = rtl::GetMem(100);
  const rtl::HeapMark outer = rtl::Mark();
  void* a = rtl::GetMem(1000);
  void* b = rtl::GetMem(2000);
  const rtl::HeapMark inner = rtl::Mark();
  void* c = rtl::GetMem(3000);
  ASSERT_TRUE(before && a && b && c);
  rtl::FreeMem(a, 1000);  // freed already: Release must not free it again

  // Of the 6100 bytes allocated, freeing a left 5100. This release takes c and leaves 2100; the
  // outer one then takes b and leaves the 100 from before the mark.
  rtl::Release(inner);
  EXPECT_EQ(rtl::HeapUsed(), 2100u);
  rtl::Release(outer);
  EXPECT_EQ(rtl::HeapUsed(), 100u);
  EXPECT_EQ(rtl::MemAvail(), 400000u - 100u);
  rtl::Release(outer);  // nothing more to free
  EXPECT_EQ(rtl::HeapUsed(), 100u);
  rtl::FreeMem(before, 100);
  EXPECT_EQ(rtl::HeapUsed(), 0u);
}

TEST_F(HeapFixture, BudgetBelowUseLeavesNoRoomUntilFreed) {
  void* block = rtl::GetMem(500);
  rtl::SetHeapBudget(100);
  // The budget is 400 below use. The room left is reported as 0 instead of wrapping around to a
  // huge unsigned number.
  EXPECT_EQ(rtl::MaxAvail(), 0u);
  EXPECT_EQ(rtl::GetMem(1), nullptr);
  rtl::FreeMem(block, 500);
  EXPECT_EQ(rtl::MaxAvail(), 100u);
}

TEST_F(HeapFixture, BadFreeIsARunTimeErrorAndChangesNothing) {
  void* block = rtl::GetMem(64);
  int stranger = 0;
  const struct {
    const char* name;
    void* p;
    size_t size;
  } cases[] = {
      {"unknown block", &stranger, 4},
      {"wrong size", block, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    // The caller must repeat the size it allocated. The block has 64 bytes, so freeing it with 32
    // is refused and it stays allocated.
    EXPECT_EQ(rtl::RunProgram([&] { rtl::FreeMem(c.p, c.size); }), 204);
    EXPECT_EQ(errors, "Runtime error 204");
    EXPECT_EQ(rtl::HeapUsed(), 64u);
  }
  // Freeing null is accepted whatever the size.
  EXPECT_EQ(rtl::RunProgram([&] { rtl::FreeMem(nullptr, 10); }), 0);
  rtl::FreeMem(block, 64);
  EXPECT_EQ(rtl::HeapUsed(), 0u);
  errors.clear();
  EXPECT_EQ(rtl::RunProgram([&] { rtl::FreeMem(block, 64); }), 204) << "freed twice";
}

}  // namespace
