// Conventional memory as DOS manages it, well enough for the intro: memory
// control blocks in a chain up to 640 KiB, first-fit allocation, resize and
// free, so that a program that doesn't shrink its block can't get 64 KiB.
#pragma once

#include "platform/types.h"

namespace model {

class DosMemory {
public:
    static constexpr uint16_t top_segment = 0xA000;  // 640 KiB
    static constexpr uint32_t size = uint32_t{top_segment} * 16;
    static constexpr int max_blocks = 32;

    // Memory as DOS lays it out on loading a program: everything from the PSP
    // to the top of conventional memory belongs to the program.
    constexpr explicit DosMemory(uint16_t psp)
        : blocks_{{static_cast<uint16_t>(psp - 1), static_cast<uint16_t>(top_segment - psp), true}},
          count_(1) {}

    bool resize(uint16_t segment, uint16_t paragraphs);
    bool allocate(uint16_t paragraphs, uint16_t& segment);
    bool free(uint16_t segment);

    // Size in paragraphs of the block at `segment`, 0 if there is none in use.
    uint16_t block_size(uint16_t segment) const;
    // The largest free block, in paragraphs.
    uint16_t largest_free() const;

    uint8_t load(uint16_t segment, uint16_t offset) const;
    void store(uint16_t segment, uint16_t offset, uint8_t value);

private:
    struct Block {
        uint16_t mcb;  // the control block's paragraph; data starts one after
        uint16_t paragraphs;
        bool used;
    };
    int find_used(uint16_t segment) const;
    void merge_free();
    bool insert_after(int index, Block block);

    Block blocks_[max_blocks];
    int count_;
    uint8_t memory_[size] = {};
};

}  // namespace model
