/*
 * Walks the chunks after the 8-byte signature, reading each big-endian length and type. It stops
 * at IEND, at a chunk longer than the bytes left, or when no full header remains.
 */
#include "platform/resources/PngChunks.h"

#include <cstring>

namespace zuv::platform {

namespace {
constexpr size_t kSignatureSize = 8;
constexpr size_t kHeaderSize = 8;  // length, type

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

bool PngChunksFit(const uint8_t* data, size_t size) {
  size_t position = kSignatureSize;
  while (position <= size && size - position >= kHeaderSize) {
    const uint8_t* header = data + position;
    const size_t room = size - position - kHeaderSize;
    const uint32_t length = BigEndian32(header);
    // Example: in a 100-byte file, a chunk at 8 claiming 0x7FFFFFFF bytes has room 84, so the
    // answer is false unless it is IDAT.
    if (length > room) return std::memcmp(header + 4, "IDAT", 4) == 0;
    if (std::memcmp(header + 4, "IEND", 4) == 0) return true;
    // Since length is at most room, position stays at most size + 4, and a position past size ends
    // the loop.
    position += kHeaderSize + length + 4;  // and the CRC
  }
  return true;
}

}  // namespace zuv::platform
