// A check made before a PNG reaches libpng, which allocates the whole length a chunk claims
// before it reads the chunk: 2 GB for a 100-byte file whose ancillary chunk says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuv::platform {

// True when every chunk of the PNG in data[0, size) that libpng reads whole fits in the bytes
// that follow its header. Image data is streamed, so a cut-off "IDAT" ends the check instead
// (the header of a cut-off file still reads). Checks no signature and no CRC.
bool PngChunksFit(const uint8_t* data, size_t size);

}  // namespace zuv::platform
