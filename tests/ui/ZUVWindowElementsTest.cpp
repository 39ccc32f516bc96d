// The element tables against the module's resources: every picture a block can show exists
// at the block's size (a wrong size is not drawn at all), every id is unique, and every
// parent, link and related element names an element of the right kind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cache/ZUVRating.h"
#include "foundation/ZUVText.h"
#include "platform/kernel/Text.h"
#include "ui/ZUVImage.h"
#include "ui/ZUVWindowElements.h"

namespace {

std::string Narrow(const std::wstring& text) { return zuv::platform::WideToUtf8(text); }

// Every picture a block's states name, and those the window puts there at run time.
std::map<int32_t, std::set<std::wstring>> PicturesByBlock() {
  std::map<int32_t, std::set<std::wstring>> pictures;
  for (const ZUVBlockElement& block : kZUVBlocks) {
    for (const ZUVBlockState& state : block.states) {
      if (!state.picture.empty()) pictures[block.id].insert(state.picture);
    }
  }
  for (int32_t icon = 19; icon <= 22; ++icon) {
    for (int level = 0; level <= 5; ++level) pictures[icon].insert(std::wstring(L"28_28_") + ZUVGetIconFamily(level));
  }
  for (int32_t bar = 23; bar <= 26; ++bar) {
    for (int level = 0; level <= 5; ++level) pictures[bar].insert(L"CONFIDENCE_" + std::to_wstring(level));
  }
  for (int32_t user = 40; user <= 42; ++user) {
    for (int length = 0; length <= 10; ++length) pictures[user].insert(L"USER_BAR_" + std::to_wstring(length));
  }
  pictures[43].insert(L"MESSAGE_BG_CRITICAL");
  pictures[43].insert(L"MESSAGE_BG_IMPORTANT");
  return pictures;
}

TEST(ZUVWindowElements, EveryPictureExistsAtItsBlocksSizeAndEveryAccessibleOneToo) {
  CZUVImage image;
  for (const auto& [id, names] : PicturesByBlock()) {
    const ZUVBlockElement* block = nullptr;
    for (const ZUVBlockElement& b : kZUVBlocks) {
      if (b.id == id) block = &b;
    }
    ASSERT_NE(block, nullptr) << id;
    const int32_t width = block->rect.right - block->rect.left, height = block->rect.bottom - block->rect.top;
    for (const std::wstring& name : names) {
      int32_t w = 0, h = 0;
      ASSERT_TRUE(image.GetPNGFromResourceSize(name, w, h)) << Narrow(name) << " of block " << id;
      EXPECT_EQ(w, width) << Narrow(name);
      EXPECT_EQ(h, height) << Narrow(name);
      // A colour-blind variant, where there is one, must fit the same block.
      if (image.GetPNGFromResourceSize(L"ACC_" + name, w, h)) {
        EXPECT_EQ(w, width) << "ACC_" << Narrow(name);
        EXPECT_EQ(h, height) << "ACC_" << Narrow(name);
      }
    }
  }
}

TEST(ZUVWindowElements, IdsAreUniqueAndEveryReferenceNamesAnElementOfTheRightKind) {
  std::map<int32_t, int32_t> types;
  auto add = [&types](const auto& table) {
    for (const auto& element : table) {
      EXPECT_TRUE(types.emplace(element.id, element.type).second) << "id " << element.id << " twice";
    }
  };
  add(kZUVBlocks);
  add(kZUVLines);
  add(kZUVTexts);
  auto check = [&types](const ZUVElement& element) {
    if (element.parent != 0) {
      ASSERT_TRUE(types.count(element.parent)) << element.id;
      EXPECT_EQ(types[element.parent], ElemBlock) << element.id << " lies in a block";
    } else {
      EXPECT_EQ(element.type, ElemBlock) << element.id << " is top-level";
    }
    if (element.flags & ElemLinked) {
      EXPECT_TRUE(types.count(element.link)) << element.id << " links nowhere";
    }
  };
  for (const auto& e : kZUVBlocks) check(e);
  for (const auto& e : kZUVLines) check(e);
  for (const auto& e : kZUVTexts) {
    check(e);
    if (e.flags & (ElemAfterRel | ElemBeforeRel)) {
      const int32_t related = e.states[StateNormal].related;
      ASSERT_TRUE(types.count(related)) << e.id;
      // Placed against an element of the same block, drawn before it.
      for (const auto& r : kZUVTexts) {
        if (r.id == related) {
          EXPECT_EQ(r.parent, e.parent) << e.id;
        }
        if (r.id == e.id) ADD_FAILURE() << e.id << " is drawn before " << related;
        if (r.id == related) break;
      }
    }
  }
}

TEST(ZUVWindowElements, EveryStringTheTablesNameIsInTheStringTable) {
  std::set<int32_t> strings;
  for (const auto& e : kZUVBlocks) {
    if (e.addressString > 0) strings.insert(e.addressString);
  }
  for (const auto& e : kZUVTexts) {
    if (e.addressString > 0) strings.insert(e.addressString);
    for (const auto& state : e.states) {
      if (state.string > 0) strings.insert(state.string);
    }
  }
  for (int32_t id : {115, 116, 118, 119, 120, 121, 122, 123, 124}) strings.insert(id);
  for (int32_t id : strings) {
    std::wstring text;
    EXPECT_TRUE(ZUVLoadString(text, static_cast<uint32_t>(id)) && !text.empty()) << id;
  }
}

}  // namespace
