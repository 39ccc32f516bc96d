// The pictures drawn at build time, as the module finds them among its "FILES" resources:
// every toolbar icon in both forms, the sizes the windows draw them at, GIFs with a
// transparent colour, and a colour-blind family that differs from the plain one.
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "resources/ZUVResource.h"

namespace {

namespace zp = zuv::platform;

struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

bool Find(const std::wstring& name, Bytes& bytes) {
  return zp::FindFileResource(ZUVModuleResources(), name, bytes.data, bytes.size);
}

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Format and size from the header, as a text such as "png 24x24"; empty when it is neither.
std::string Header(const Bytes& b) {
  if (b.size >= 24 && std::memcmp(b.data, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      std::memcmp(b.data + 12, "IHDR", 4) == 0) {
    return "png " + std::to_string(BigEndian(b.data + 16)) + "x" + std::to_string(BigEndian(b.data + 20));
  }
  if (b.size >= 10 && std::memcmp(b.data, "GIF89a", 6) == 0) {
    return "gif " + std::to_string(b.data[6] | (b.data[7] << 8)) + "x" +
           std::to_string(b.data[8] | (b.data[9] << 8));
  }
  return "";
}

TEST(Pictures, HaveTheSizeTheirUsersDrawThemAt) {
  struct Case {
    const wchar_t* name;
    const char* header;
  };
  const Case cases[] = {
      {L"24_24_NEW_TRUSTED", "png 24x24"},
      {L"ACC_24_24_MESSAGE_DANGER", "png 24x24"},
      {L"28_28_NO_REP_CALCULATED", "png 28x28"},
      {L"ACC_28_28_CAUTION", "png 28x28"},
      {L"32_32_NOT_SAFE", "png 32x32"},
      {L"32_32_DANGER_OPAQUE", "png 32x32"},
      {L"16_16_NO_REP_AVAILABLE", "png 16x16"},
      {L"ACC_16_16_ALRIGHT", "png 16x16"},
      {L"16_16_DANGER_GIF", "gif 16x16"},
      {L"ACC_16_16_TRUSTED_GIF", "gif 16x16"},
      {L"LOGO", "png 42x17"},
      {L"CLOSE_ACTIVE", "png 16x16"},
      {L"CONFIDENCE_5", "png 51x18"},
      {L"ACC_SLIDER_HOVER", "png 194x16"},
      {L"INDICATOR_HOVER", "png 21x16"},
      {L"SCORECARD_ACTIVE", "png 310x40"},
      {L"USER_BAR_10", "png 62x9"},
      {L"MESSAGE_BG_CRITICAL", "png 310x50"},
      {L"UPDATE_BG_HOVER", "png 310x30"},
      {L"ACC_POPUP_LOGO", "png 130x20"},
      {L"WARNING", "png 128x112"},
      // The internal pages' pictures, at the sizes the pages lay them out at.
      {L"CHECK_BOX_ON_GIF", "gif 16x16"},
      {L"RADIO_BUTTON_OFF", "png 16x16"},
      {L"CUSTOMIZING_GRID_DANGER", "png 300x40"},
      {L"GUIDE_POPUP_LOGO_GIF", "gif 220x20"},
      {L"LOGO_SETTINGS", "png 124x40"},
      {L"BLOCKED_PNG", "png 96x96"},
  };
  for (const Case& c : cases) {
    Bytes bytes;
    ASSERT_TRUE(Find(c.name, bytes)) << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(Header(bytes), c.header) << std::string(c.name, c.name + wcslen(c.name));
  }
}

TEST(Pictures, EveryToolbarIconExistsInBothForms) {
  std::vector<std::wstring> names = {L"PROBLEM_WITH_SERVICE",     L"GETTING_INFO", L"SOFTWARE_NOT_IN_USE",
                                     L"MESSAGE_NO_REP_AVAILABLE", L"OFFLINE",      L"NO_REP_CALCULATED",
                                     L"NO_REP_AVAILABLE"};
  for (const wchar_t* level : {L"DANGER", L"NOT_SAFE", L"CAUTION", L"ALRIGHT", L"TRUSTED"}) {
    for (const wchar_t* variant : {L"MESSAGE_", L"", L"NEW_"}) names.push_back(std::wstring(variant) + level);
  }
  for (const std::wstring& name : names) {
    for (const wchar_t* prefix : {L"", L"ACC_"}) {
      std::wstring full = prefix + (L"24_24_" + name);
      Bytes bytes;
      ASSERT_TRUE(Find(full, bytes)) << std::string(full.begin(), full.end());
      EXPECT_EQ(Header(bytes), "png 24x24") << std::string(full.begin(), full.end());
    }
  }
}

TEST(Pictures, NamesAreFoundWhateverTheirCase) {
  Bytes upper, lower;
  ASSERT_TRUE(Find(L"ACC_16_16_NOT_SAFE_GIF", upper));
  ASSERT_TRUE(Find(L"acc_16_16_not_safe_gif", lower));
  EXPECT_EQ(upper.data, lower.data);
}

// A page shows the search icons over its own background: the corners around the round
// badge must be GIF's transparent colour, announced in the graphic control extension.
TEST(Pictures, GifsHaveATransparentColour) {
  for (const wchar_t* name :
       {L"16_16_TRUSTED_GIF", L"16_16_NO_REP_AVAILABLE_GIF", L"ACC_16_16_CAUTION_GIF"}) {
    Bytes bytes;
    ASSERT_TRUE(Find(name, bytes));
    std::string gif(reinterpret_cast<const char*>(bytes.data), bytes.size);
    size_t control = gif.find("\x21\xF9\x04");
    ASSERT_NE(control, std::string::npos);
    ASSERT_LT(control + 4, gif.size());
    EXPECT_EQ(gif[control + 3] & 0x01, 1) << "no transparent colour";
  }
}

// The pages show the "_OPAQUE" pictures where nothing may shine through: not a single
// transparent pixel, so the PNG carries no alpha channel (colour type 2, RGB) at all.
TEST(Pictures, OpaquePicturesHaveNoTransparency) {
  for (const wchar_t* name :
       {L"32_32_CAUTION_OPAQUE", L"32_32_NO_REP_CALCULATED_OPAQUE", L"ACC_32_32_DANGER_OPAQUE"}) {
    Bytes bytes;
    ASSERT_TRUE(Find(name, bytes));
    ASSERT_EQ(Header(bytes), "png 32x32");
    EXPECT_EQ(bytes.data[25], 2) << std::string(name, name + wcslen(name));
  }
}

// The colour-blind family is drawn with its own shapes and colours, not copied from the plain one.
TEST(Pictures, ColourBlindFamilyDiffersFromThePlainOne) {
  for (const wchar_t* name : {L"16_16_CAUTION", L"24_24_NEW_DANGER", L"28_28_ALRIGHT", L"32_32_NOT_SAFE",
                              L"POPUP_LOGO", L"SLIDER_ACTIVE"}) {
    Bytes plain, accessible;
    ASSERT_TRUE(Find(name, plain));
    ASSERT_TRUE(Find(std::wstring(L"ACC_") + name, accessible));
    EXPECT_FALSE(plain.size == accessible.size && std::memcmp(plain.data, accessible.data, plain.size) == 0)
        << std::string(name, name + wcslen(name));
  }
}

}  // namespace
