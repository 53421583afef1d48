// A file or a stored resource held in memory: the one type lib/ passes bytes
// in. First in lib/'s order, so that every library may use it.
#pragma once

#include <cstdint>
#include <vector>

namespace bytes {

using Bytes = std::vector<std::uint8_t>;

}  // namespace bytes
