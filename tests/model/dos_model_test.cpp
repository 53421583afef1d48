// DOS's conventional memory as the host models it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/model/dos_model.h"

namespace {

using model::DosMemory;

// A segment, counted like the block sizes below in paragraphs of 16 bytes.
constexpr uint16_t psp = 0x0800;

TEST(DosMemory, AProgramOwnsAllMemoryUntilItShrinksItsBlock) {
    auto dos = std::make_unique<DosMemory>(psp);
    uint16_t segment = 0;
    EXPECT_FALSE(dos->allocate(0x1000, segment));
    ASSERT_TRUE(dos->resize(psp, 0x0D10));
    EXPECT_EQ(dos->block_size(psp), 0x0D10);
    // The program ends at 0x0800 + 0x0D10 = 0x1510, where the control block sits, so the new block
    // starts at 0x1511.
    ASSERT_TRUE(dos->allocate(0x1000, segment));
    // The block follows the program's, behind a control block of its own.
    EXPECT_EQ(segment, psp + 0x0D10 + 1);
    EXPECT_EQ(dos->block_size(segment), 0x1000);
}

TEST(DosMemory, FreedBlocksMergeAndAreReused) {
    auto dos = std::make_unique<DosMemory>(psp);
    ASSERT_TRUE(dos->resize(psp, 0x100));
    const uint16_t all = dos->largest_free();
    uint16_t a = 0, b = 0;
    ASSERT_TRUE(dos->allocate(0x1000, a));
    ASSERT_TRUE(dos->allocate(0x1000, b));
    EXPECT_TRUE(dos->free(a));
    EXPECT_TRUE(dos->free(b));
    EXPECT_FALSE(dos->free(b));
    // Equal only if both blocks and their control blocks have merged back into the free space; the
    // refused second free must change nothing.
    EXPECT_EQ(dos->largest_free(), all);
    uint16_t again = 0;
    ASSERT_TRUE(dos->allocate(0x1000, again));
    EXPECT_EQ(again, a);
}

TEST(DosMemory, AllocationFailsWhenNoFreeBlockIsLargeEnough) {
    auto dos = std::make_unique<DosMemory>(psp);
    ASSERT_TRUE(dos->resize(psp, 0x100));
    uint16_t s = 0;
    // Leaves fewer than 0x1000 paragraphs in what was the largest free block, so the next request
    // cannot fit.
    ASSERT_TRUE(dos->allocate(static_cast<uint16_t>(dos->largest_free() - 0x800), s));
    EXPECT_FALSE(dos->allocate(0x1000, s));
}

TEST(DosMemory, GrowingTakesTheFollowingFreeBlock) {
    auto dos = std::make_unique<DosMemory>(psp);
    ASSERT_TRUE(dos->resize(psp, 0x100));
    // Works because the paragraphs after the program are still free; the allocation below then
    // takes the place right behind it.
    ASSERT_TRUE(dos->resize(psp, 0x200));
    EXPECT_EQ(dos->block_size(psp), 0x200);
    uint16_t s = 0;
    ASSERT_TRUE(dos->allocate(0x10, s));
    EXPECT_FALSE(dos->resize(psp, 0x300));  // the new block is in the way
}

TEST(DosMemory, FarBytesLiveAtSegmentTimesSixteenPlusOffset) {
    auto dos = std::make_unique<DosMemory>(psp);
    // 0x2000 * 16 + 0x10 and 0x2001 * 16 + 0 are both address 0x20010.
    dos->store(0x2000, 0x0010, 0xAB);
    EXPECT_EQ(dos->load(0x2001, 0x0000), 0xAB);
    // The address is 0x10FFEF; the store is dropped and the load gives FFh.
    dos->store(0xFFFF, 0xFFFF, 1);  // beyond 640 KiB: nothing there
    EXPECT_EQ(dos->load(0xFFFF, 0xFFFF), 0xFF);
}

}  // namespace
