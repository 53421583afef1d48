// Fixed-width integers for the portable core.
//
// The core is built with -nostdinc for the 16-bit DOS target, so it cannot
// include <cstdint>. The compiler's own predefined type macros give exactly
// the types <cstdint> would, so host code may include both.
#pragma once

typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;
typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
