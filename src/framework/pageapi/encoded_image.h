#pragma once
// What the first bytes of an encoded image say about the cost of decoding it small.
#include "framework/core/command.h"

namespace kovala_framework {

// True for a PNG without interlacing and a JPEG without progressive scans: their decoders can
// make a smaller picture while reading the rows, never holding the full-size one. Any other
// image (interlaced PNG, progressive JPEG, BMP, GIF, ...) is decoded in full before it can be
// scaled. Reads only the headers, at most once over the bytes.
bool scales_while_decoding(const Bytes& bytes);

}  // namespace kovala_framework
