#pragma once
// Bytes from the operating system's secure random source.
#include <cstddef>

namespace kovala_framework {

// Fills the buffer completely; false when the source cannot be read.
bool fill_secure_random(unsigned char* buffer, std::size_t size);

}  // namespace kovala_framework
