/*
 * Keeps a table of memory blocks in address order, each starting one paragraph after its control
 * block and ending where the next control block lies. Requests look a block up by its data
 * segment, then split or join entries so that the chain has no gaps and no two free blocks stay
 * adjacent. The bytes live in a separate flat array, which loads and stores reach without
 * consulting the table.
 */
#include "platform/model/dos_model.h"

namespace model {

int DosMemory::find_used(uint16_t segment) const {
    for (int i = 0; i < count_; ++i)
        if (blocks_[i].used && blocks_[i].mcb + 1 == segment) return i;
    return -1;
}

bool DosMemory::insert_after(int index, Block block) {
    // A full table refuses the entry before anything moves, so callers can fail with the chain
    // intact.
    if (count_ == max_blocks) return false;
    for (int i = count_; i > index + 1; --i)
        blocks_[i] = blocks_[i - 1];
    blocks_[index + 1] = block;
    ++count_;
    return true;
}

void DosMemory::merge_free() {
    for (int i = 0; i + 1 < count_;) {
        if (!blocks_[i].used && !blocks_[i + 1].used) {
            // The second block's control block becomes data too: 10 and 20 free paragraphs merge
            // into 31. The index stays put afterwards so that a third free block joins as well.
            blocks_[i].paragraphs =
                static_cast<uint16_t>(blocks_[i].paragraphs + 1 + blocks_[i + 1].paragraphs);
            for (int j = i + 1; j + 1 < count_; ++j)
                blocks_[j] = blocks_[j + 1];
            --count_;
        } else {
            ++i;
        }
    }
}

bool DosMemory::resize(uint16_t segment, uint16_t paragraphs) {
    const int i = find_used(segment);
    if (i < 0) return false;
    Block& block = blocks_[i];
    // Growing takes the free block that follows, if it is large enough.
    if (paragraphs > block.paragraphs) {
        if (i + 1 >= count_ || blocks_[i + 1].used) return false;
        const uint32_t room = uint32_t{block.paragraphs} + 1 + blocks_[i + 1].paragraphs;
        if (room < paragraphs) return false;
        block.paragraphs = static_cast<uint16_t>(room);
        for (int j = i + 1; j + 1 < count_; ++j)
            blocks_[j] = blocks_[j + 1];
        // The entry given up here leaves room for the split below, so growing can't fail halfway.
        --count_;
    }
    // What is left over becomes a free block behind a control block of its own.
    if (block.paragraphs > paragraphs) {
        const uint16_t rest = static_cast<uint16_t>(block.paragraphs - paragraphs);
        if (rest >= 1) {
            // Shrinking the block at segment 0800h from 9800h to 1000h paragraphs puts a control
            // block at 1800h with 87FFh free paragraphs behind it.
            const Block free_block = {static_cast<uint16_t>(block.mcb + 1 + paragraphs),
                                      static_cast<uint16_t>(rest - 1), false};
            if (!insert_after(i, free_block)) return false;
            blocks_[i].paragraphs = paragraphs;
            merge_free();
        }
    }
    return true;
}

bool DosMemory::allocate(uint16_t paragraphs, uint16_t& segment) {
    for (int i = 0; i < count_; ++i) {
        Block& block = blocks_[i];
        if (block.used || block.paragraphs < paragraphs) continue;
        if (block.paragraphs > paragraphs) {
            const Block rest = {static_cast<uint16_t>(block.mcb + 1 + paragraphs),
                                static_cast<uint16_t>(block.paragraphs - paragraphs - 1), false};
            // The remainder needs no merging: what follows a free block is a used one or the end
            // of memory.
            if (!insert_after(i, rest)) return false;
            blocks_[i].paragraphs = paragraphs;
        }
        blocks_[i].used = true;
        segment = static_cast<uint16_t>(blocks_[i].mcb + 1);
        return true;
    }
    return false;
}

bool DosMemory::free(uint16_t segment) {
    const int i = find_used(segment);
    if (i < 0) return false;
    blocks_[i].used = false;
    merge_free();
    return true;
}

uint16_t DosMemory::block_size(uint16_t segment) const {
    const int i = find_used(segment);
    return i < 0 ? 0 : blocks_[i].paragraphs;
}

uint16_t DosMemory::largest_free() const {
    uint16_t largest = 0;
    for (int i = 0; i < count_; ++i)
        if (!blocks_[i].used && blocks_[i].paragraphs > largest) largest = blocks_[i].paragraphs;
    return largest;
}

// Addresses from 640 KiB up read as FFh, and store() drops writes there.
uint8_t DosMemory::load(uint16_t segment, uint16_t offset) const {
    const uint32_t address = uint32_t{segment} * 16 + offset;
    return address < size ? memory_[address] : 0xFF;
}

void DosMemory::store(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t address = uint32_t{segment} * 16 + offset;
    if (address < size) memory_[address] = value;
}

}  // namespace model
