// The stored IFF "PBM " logo: chunk search, header and colour-map reading,
// ByteRun1 decoding and the copy into plane rows 400-599.
#pragma once

#include "platform/types.h"

struct PictureState {
    const uint8_t* picture_file_start = nullptr;  // where the chunk searches begin
    const uint8_t* picture_file_end = nullptr;    // no search or read goes past it
    uint16_t decode_limit = 0;                    // width x height, low 16 bits
    uint16_t picture_buffer = 0;                  // segment of the 64 KiB buffer
};
extern constinit PictureState picture_state;

// First position at or after `start` where the four bytes of `tag` occur, or
// null when they don't occur before the end of the file read_bmhd was given.
const uint8_t* find_tag(const uint8_t* start, const char* tag);
// Records the file's bounds and sets decode_limit from its header.
void read_bmhd(const uint8_t* file_start, uint16_t file_size);
void load_cmap(uint8_t* destination);
void decode_body(uint16_t destination_segment);
void show_picture();
