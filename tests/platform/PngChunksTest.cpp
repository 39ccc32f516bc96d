// The chunk check both picture readers make before libpng sees a file, and the content view's
// reader refusing what it refuses.
#include "platform/resources/PngChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ie/ViewPicture.h"
#include "tests/ui/PngFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSignatureSize = 8;
constexpr uint32_t kTwoGigabytes = 0x76616c73;  // what the fuzzer found an sPLT to claim

// A small valid PNG with two rows of six bytes each, the base that every case edits.
Bytes SmallPng() {
  zuvtest::PngSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.rows = {Bytes(6, 0x40), Bytes(6, 0x80)};
  return zuvtest::EncodePng(spec);
}

// A chunk of `type` claiming `length` bytes and carrying `carried` of them (and a CRC when
// it carries them all).
Bytes Chunk(const char* type, uint32_t length, size_t carried) {
  // An 8-byte header for length and type, then the carried data bytes, then 4 CRC bytes only when
  // the whole length is carried: Chunk("tEXt", 5, 5) is 17 bytes and Chunk("sPLT", n, 3) is 11
  // bytes.
  Bytes chunk(8 + carried + (carried == length ? 4 : 0), 'x');
  for (int i = 0; i < 4; ++i) {
    // Writes the length big-endian: i = 0 shifts by 24 to get the most significant byte.
    chunk[i] = uint8_t(length >> (24 - 8 * i));
    chunk[4 + i] = uint8_t(type[i]);
  }
  return chunk;
}

size_t FindChunk(const Bytes& png, std::string_view type) {
  // Scans byte by byte after the signature, comparing the 4 bytes at offset + 4 with the type, and
  // returns the offset of the chunk's length field.
  for (size_t i = kSignatureSize; i + 8 <= png.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&png[i + 4]), 4) == type) return i;
  }
  ADD_FAILURE() << "no " << type;
  // Returns the end of the file, so an insertion lands there after the failure is recorded.
  return png.size();
}

Bytes Inserted(Bytes png, std::string_view before, const Bytes& chunk) {
  png.insert(png.begin() + static_cast<long>(FindChunk(png, before)), chunk.begin(), chunk.end());
  return png;
}

struct ChunkCase {
  const char* name;
  Bytes file;
  bool fits;
};

TEST(PngChunksTest, AChunkLibpngReadsWholeMustFitInWhatFollows) {
  const Bytes png = SmallPng();
  const size_t idat = FindChunk(png, "IDAT");
  Bytes afterEnd = png;
  const Bytes trailing = Chunk("sPLT", kTwoGigabytes, 3);
  afterEnd.insert(afterEnd.end(), trailing.begin(), trailing.end());
  const Bytes withText = Inserted(png, "IDAT", Chunk("tEXt", 5, 5));
  // The tEXt data starts 8 bytes after the chunk's offset; cutting at + 4 leaves one of its 5 data
  // bytes missing, while + 5 keeps all the data and drops only the CRC.
  const long textData = long(FindChunk(withText, "tEXt")) + 8;
  const ChunkCase cases[] = {
      {"whole", png, true},
      {"cut inside the image data", Bytes(png.begin(), png.begin() + long(idat) + 10), true},
      {"cut inside a chunk header", Bytes(png.begin(), png.begin() + kSignatureSize + 5), true},
      {"signature only", Bytes(png.begin(), png.begin() + kSignatureSize), true},
      {"a text chunk", withText, true},
      {"cut one byte into the text", Bytes(withText.begin(), withText.begin() + textData + 4),
       false},
      {"cut after the text, before its CRC",
       Bytes(withText.begin(), withText.begin() + textData + 5), true},
      {"2 GB claimed before the image data", Inserted(png, "IDAT", Chunk("sPLT", kTwoGigabytes, 3)),
       false},
      {"2 GB claimed after the image data", Inserted(png, "IEND", Chunk("tEXt", kTwoGigabytes, 3)),
       false},
      {"the largest length", Inserted(png, "IDAT", Chunk("iCCP", 0xffffffffu, 0)), false},
      {"2 GB claimed after the end", afterEnd, true},
  };
  for (const ChunkCase& c : cases) {
    // A cut inside the image data or in a header passes, a chunk's data must be complete while its
    // CRC may be cut, and a chunk after IEND is not checked.
    EXPECT_EQ(zuv::platform::PngChunksFit(c.file.data(), c.file.size()), c.fits) << c.name;
  }
}

TEST(PngChunksTest, TheViewRefusesAPictureWhoseChunkClaimsMoreThanTheFileHas) {
  using zuv::ie::detail::ViewPicture;
  // Decode's result tests true when the view accepts the bytes and false when it refuses them.
  auto view = [](const Bytes& b) {
    return ViewPicture::Decode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  };
  const Bytes png = SmallPng();
  auto picture = view(png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 2);
  EXPECT_TRUE(view(Inserted(png, "IDAT", Chunk("tEXt", 5, 5))));
  EXPECT_FALSE(view(Inserted(png, "IDAT", Chunk("sPLT", kTwoGigabytes, 3))));
}

}  // namespace
