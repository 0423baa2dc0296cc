#pragma once
// Reading a file a page names. Only regular files are read, and nothing else is ever opened:
// reading a FIFO or a device could block the reader for good, and opening one can act on it.
#include <cstddef>
#include <string>

#include "framework/core/command.h"
#include "framework/core/result.h"

namespace kovala_framework {

// The whole file, at most `max_bytes`. The error is empty when nothing exists at `path`, and
// otherwise says why the file was not read.
Result<Bytes> read_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace kovala_framework
