// The rating window's three element tables, in table order: 44 blocks, 6 lines, 34 texts.
// Each row names only what differs from the record's defaults; colours are written as
// 0xRRGGBB. Numbers in `string` and `addressString` are string-table entries (resources/
// strings.txt).
//
// Sections: row helpers; blocks (top-level, then children); lines; texts.
#include "ui/ZUVWindowElements.h"

namespace {

// --- Row helpers ------------------------------------------------------------------------
constexpr int64_t kNoColour = -1;
// Reads as `.hidden = kHidden` in the rows below.
constexpr bool kHidden = true;

// The same packing as in the content code: 0xRRGGBB to COLORREF, one byte per channel.
constexpr COLORREF Hex(uint32_t rrggbb) {
  return RGB(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
             static_cast<uint8_t>(rrggbb));
}

// The rows use designated initializers, so each row must name its fields in this declaration
// order. Fields a row leaves out take the defaults written here.
struct BlockRow {
  int32_t id;
  int32_t parent;
  RECT rect;
  // Hidden rows start invisible and are shown by the content code. Examples are the user lines,
  // the notices, the indicators and the update block.
  bool hidden = false;
  uint32_t flags = 0;
  // The id of another element in the same group. Slider 31 and indicator 35 name each other,
  // forming a ring, and slider area 27 points into it at 35. This lets a state walk over the links
  // reach the whole row.
  int32_t link = 0;
  const wchar_t* pictures[kElementStates] = {L"", L"", L""};  // normal, hover, pressed
  // The string-table entry of the element's address. Rows without one keep -1.
  int32_t addressString = -1;
};

// Turns a row into a table element. Each state's picture is copied, including the empty ones, and
// every field the row does not carry keeps the ZUVBlockElement default.
ZUVBlockElement Block(const BlockRow& row) {
  ZUVBlockElement e;
  e.parent = row.parent;
  e.id = row.id;
  e.type = ElemBlock;
  e.flags = row.flags;
  e.link = row.link;
  e.addressString = row.addressString;
  // The row stores hidden so that the default (false) gives a visible element.
  e.visible = !row.hidden;
  e.rect = row.rect;
  for (size_t s = 0; s < kElementStates; ++s) e.states[s].picture = row.pictures[s];
  return e;
}

struct LineRow {
  int32_t id;
  int32_t parent;
  // Every line in the table has top equal to bottom, so each one is a horizontal rule.
  RECT rect;  // from (left, top) to (right, bottom)
  int32_t width;
  // Given as 0xRRGGBB and converted with Hex.
  uint32_t colour;
};

ZUVLineElement Line(const LineRow& row) {
  ZUVLineElement e;
  e.parent = row.parent;
  e.id = row.id;
  e.type = ElemLine;
  e.rect = row.rect;
  // Only the normal state gets a width and colour. The others keep the ZUVLineState defaults.
  e.states[StateNormal] = ZUVLineState{row.width, Hex(row.colour)};
  return e;
}

struct TextRow {
  int32_t id;
  int32_t parent;
  RECT rect;
  bool hidden = false;
  uint32_t flags = 0;
  int32_t link = 0;
  // The id of the text this one is packed against. It is used with ElemBeforeRel (placed before
  // the related text) and ElemAfterRel (placed after it), as with the header links and each
  // comment link after its word.
  int32_t related = 0;
  // The default height. The rows use -12 for the application names and -10 for the small texts.
  int32_t height = -11;
  int32_t weight = FW_NORMAL;
  uint32_t colour = 0;
  // The type is int64_t so that -1 can never equal a colour given as a uint32_t.
  int64_t hover = kNoColour;  // given: the hover state is the normal one in this colour
  // Rows with no string and no text start empty, like the words and comment links, and are filled
  // at run time.
  int32_t string = -1;
  const wchar_t* text = L"";
  uint32_t format = kFormatLeft;
  int32_t addressString = -1;
};

// Fills the normal state from the row. The hover state becomes a recoloured copy of it only when
// the row gives a hover colour; otherwise hover and pressed keep the ZUVTextState defaults.
ZUVTextElement Text(const TextRow& row) {
  ZUVTextElement e;
  e.parent = row.parent;
  e.id = row.id;
  e.type = ElemText;
  e.flags = row.flags;
  e.link = row.link;
  e.addressString = row.addressString;
  e.visible = !row.hidden;
  e.rect = row.rect;
  ZUVTextState& normal = e.states[StateNormal];
  normal.related = row.related;
  normal.height = row.height;
  normal.weight = row.weight;
  normal.color = Hex(row.colour);
  normal.string = row.string;
  normal.text = row.text;
  normal.format = row.format;
  normal.fill = false;
  if (row.hover != kNoColour) {
    // The copy is made after the normal state is complete, so the hover text, string, font and
    // format match the normal ones and only the colour differs.
    e.states[StateHover] = normal;
    e.states[StateHover].color = Hex(static_cast<uint32_t>(row.hover));
  }
  return e;
}

// Slider areas are linked and clickable but not hoverable or pressable, so they take part in the
// row group without changing their own look.
constexpr uint32_t kSliderArea = ElemLinked | ElemClickable;
// Sliders add ElemSlider and ElemPressable, and their pressed picture is SLIDER_ACTIVE.
constexpr uint32_t kSlider = ElemLinked | ElemClickable | ElemSlider | ElemPressable;
// Indicators are hoverable (INDICATOR_HOVER) but not pressable, and their pressed picture is
// empty.
constexpr uint32_t kIndicator = ElemLinked | ElemClickable | ElemHoverable | ElemSlider;
// The close and update buttons have all three pictures.
constexpr uint32_t kButton = ElemClickable | ElemHoverable | ElemPressable;

}  // namespace

// --- Blocks -----------------------------------------------------------------------------
const std::array<ZUVBlockElement, kBlockCount> kZUVBlocks = {
    // Top-level blocks, stacked in this order.
    Block({.id = 1, .parent = 0, .rect = {1, 1, 327, 31}}),      // header: logo, links, close
    Block({.id = 2, .parent = 0, .rect = {1, 32, 327, 58}}),     // status line
    Block({.id = 3, .parent = 0, .rect = {1, 58, 327, 78}}),     // column headings
    Block({.id = 4, .parent = 0, .rect = {1, 78, 327, 138}}),    // application 0 row
    Block({.id = 5, .parent = 0, .rect = {1, 138, 327, 198}}),   // application 1 row
    Block({.id = 6, .parent = 0, .rect = {1, 198, 327, 258}}),   // application 2 row
    Block({.id = 7, .parent = 0, .rect = {1, 258, 327, 318}}),   // application 4 row
    Block({.id = 8, .parent = 0, .rect = {1, 318, 327, 375}}),   // scorecard
    Block({.id = 9, .parent = 0, .rect = {1, 375, 327, 408}, .hidden = kHidden}),   // user line 1
    Block({.id = 12, .parent = 0, .rect = {1, 408, 327, 425}, .hidden = kHidden}),  // notice 1
    Block({.id = 10, .parent = 0, .rect = {1, 425, 327, 458}, .hidden = kHidden}),  // user line 2
    Block({.id = 13, .parent = 0, .rect = {1, 458, 327, 475}, .hidden = kHidden}),  // notice 2
    Block({.id = 11, .parent = 0, .rect = {1, 475, 327, 508}, .hidden = kHidden}),  // user line 3
    Block({.id = 14, .parent = 0, .rect = {1, 508, 327, 525}, .hidden = kHidden}),  // notice 3
    Block({.id = 15, .parent = 0, .rect = {2, 526, 326, 588}}),  // server message
    Block({.id = 16, .parent = 0, .rect = {2, 588, 326, 624}, .hidden = kHidden}),  // update

    // Header.
    Block({.id = 17, .parent = 1, .rect = {8, 8, 50, 25}, .flags = ElemClickable,
           .pictures = {L"LOGO", L"", L""}, .addressString = 154}),
    Block({.id = 18, .parent = 1, .rect = {302, 8, 318, 24}, .flags = kButton,
           .pictures = {L"CLOSE", L"CLOSE_HOVER", L"CLOSE_ACTIVE"}}),

    // Application rows: icons, confidence bars, slider areas, sliders, indicators.
    Block({.id = 19, .parent = 4, .rect = {11, 24, 39, 52}, .pictures = {L"28_28_NO_REP_CALCULATED", L"", L""}}),
    Block({.id = 20, .parent = 5, .rect = {11, 24, 39, 52}, .pictures = {L"28_28_NO_REP_CALCULATED", L"", L""}}),
    Block({.id = 21, .parent = 6, .rect = {11, 24, 39, 52}, .pictures = {L"28_28_NO_REP_CALCULATED", L"", L""}}),
    Block({.id = 22, .parent = 7, .rect = {11, 24, 39, 52}, .pictures = {L"28_28_NO_REP_CALCULATED", L"", L""}}),
    Block({.id = 23, .parent = 4, .rect = {51, 28, 102, 46}, .pictures = {L"CONFIDENCE_0", L"", L""}}),
    Block({.id = 24, .parent = 5, .rect = {51, 28, 102, 46}, .pictures = {L"CONFIDENCE_0", L"", L""}}),
    Block({.id = 25, .parent = 6, .rect = {51, 28, 102, 46}, .pictures = {L"CONFIDENCE_0", L"", L""}}),
    Block({.id = 26, .parent = 7, .rect = {51, 28, 102, 46}, .pictures = {L"CONFIDENCE_0", L"", L""}}),
    Block({.id = 27, .parent = 4, .rect = {105, 30, 327, 46}, .flags = kSliderArea, .link = 35}),
    Block({.id = 28, .parent = 5, .rect = {105, 30, 327, 46}, .flags = kSliderArea, .link = 36}),
    Block({.id = 29, .parent = 6, .rect = {107, 30, 327, 46}, .flags = kSliderArea, .link = 37}),
    Block({.id = 30, .parent = 7, .rect = {107, 30, 327, 46}, .flags = kSliderArea, .link = 38}),
    Block({.id = 31, .parent = 4, .rect = {124, 30, 318, 46}, .flags = kSlider, .link = 35,
           .pictures = {L"SLIDER", L"SLIDER_HOVER", L"SLIDER_ACTIVE"}}),
    Block({.id = 32, .parent = 5, .rect = {124, 30, 318, 46}, .flags = kSlider, .link = 36,
           .pictures = {L"SLIDER", L"SLIDER_HOVER", L"SLIDER_ACTIVE"}}),
    Block({.id = 33, .parent = 6, .rect = {124, 30, 318, 46}, .flags = kSlider, .link = 37,
           .pictures = {L"SLIDER", L"SLIDER_HOVER", L"SLIDER_ACTIVE"}}),
    Block({.id = 34, .parent = 7, .rect = {124, 30, 318, 46}, .flags = kSlider, .link = 38,
           .pictures = {L"SLIDER", L"SLIDER_HOVER", L"SLIDER_ACTIVE"}}),
    Block({.id = 35, .parent = 4, .rect = {114, 30, 135, 46}, .hidden = kHidden, .flags = kIndicator,
           .link = 31, .pictures = {L"INDICATOR", L"INDICATOR_HOVER", L""}}),
    Block({.id = 36, .parent = 5, .rect = {114, 30, 135, 46}, .hidden = kHidden, .flags = kIndicator,
           .link = 32, .pictures = {L"INDICATOR", L"INDICATOR_HOVER", L""}}),
    Block({.id = 37, .parent = 6, .rect = {114, 30, 135, 46}, .hidden = kHidden, .flags = kIndicator,
           .link = 33, .pictures = {L"INDICATOR", L"INDICATOR_HOVER", L""}}),
    Block({.id = 38, .parent = 7, .rect = {114, 30, 135, 46}, .hidden = kHidden, .flags = kIndicator,
           .link = 34, .pictures = {L"INDICATOR", L"INDICATOR_HOVER", L""}}),

    // Scorecard, user bars, message and update backgrounds.
    Block({.id = 39, .parent = 8, .rect = {8, 10, 318, 50}, .flags = ElemLinked | ElemHoverable | ElemPressable,
           .link = 69, .pictures = {L"SCORECARD", L"SCORECARD_HOVER", L"SCORECARD_ACTIVE"}}),
    Block({.id = 40, .parent = 9, .rect = {11, 17, 73, 26}, .hidden = kHidden, .pictures = {L"USER_BAR_0", L"", L""}}),
    Block({.id = 41, .parent = 10, .rect = {11, 17, 73, 26}, .hidden = kHidden, .pictures = {L"USER_BAR_0", L"", L""}}),
    Block({.id = 42, .parent = 11, .rect = {11, 17, 73, 26}, .hidden = kHidden, .pictures = {L"USER_BAR_0", L"", L""}}),
    Block({.id = 43, .parent = 15, .rect = {7, 3, 317, 53}, .pictures = {L"MESSAGE_BG", L"", L""}}),
    Block({.id = 44, .parent = 16, .rect = {7, -2, 317, 28}, .flags = kButton,
           .pictures = {L"UPDATE_BG", L"UPDATE_BG_HOVER", L"UPDATE_BG_ACTIVE"}}),
};

// --- Lines: a rule along the top edge of blocks 2..7 ------------------------------------------
const std::array<ZUVLineElement, kLineCount> kZUVLines = {
    Line({.id = 45, .parent = 2, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xCACACA}),
    Line({.id = 46, .parent = 3, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xCACACA}),
    Line({.id = 47, .parent = 4, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xF4F4F4}),
    Line({.id = 48, .parent = 5, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xF4F4F4}),
    Line({.id = 49, .parent = 6, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xF4F4F4}),
    Line({.id = 50, .parent = 7, .rect = {7, 0, 319, 0}, .width = 1, .colour = 0xF4F4F4}),
};

// --- Texts ------------------------------------------------------------------------------
namespace {
// Header and user-line links size themselves to their text.
constexpr uint32_t kLinkText = ElemClickable | ElemHoverable | ElemAutoSize;
// A comment link is clickable but has no hover look of its own until UpdateAccessible adds
// ElemHoverable. It sits after its related word.
constexpr uint32_t kComment = ElemClickable | ElemAutoSize | ElemAfterRel;
}  // namespace

// The rows are not in id order (57, 61, 65, 58, ...), so elements are found by id, never by index.
// ResetElements may copy by index only because the working copies keep this same order.
const std::array<ZUVTextElement, kTextCount> kZUVTexts = {
    // Header links: "Guide", "|", "Settings", packed against each other from the right.
    Text({.id = 51, .parent = 1, .rect = {210, 9, 292, 23}, .flags = kLinkText, .colour = 0x8F8F8F,
          .hover = 0x3073C5, .string = 112, .format = kFormatRight, .addressString = 111}),
    Text({.id = 52, .parent = 1, .rect = {202, 9, 210, 23}, .flags = ElemBeforeRel, .related = 51,
          .colour = 0x8F8F8F, .text = L"|", .format = kFormatCentre}),
    Text({.id = 53, .parent = 1, .rect = {50, 9, 200, 23}, .flags = kLinkText | ElemBeforeRel, .related = 52,
          .colour = 0x8F8F8F, .hover = 0x3073C5, .string = 114, .format = kFormatRight, .addressString = 113}),
    // Status line and column headings.
    Text({.id = 54, .parent = 2, .rect = {11, 6, 320, 26}, .weight = FW_BOLD, .colour = 0x777676,
          .hover = 0x3073C5, .string = 102}),
    Text({.id = 55, .parent = 3, .rect = {12, 4, 126, 20}, .colour = 0x878787, .string = 103}),
    Text({.id = 56, .parent = 3, .rect = {127, 4, 320, 20}, .colour = 0x878787, .string = 104}),
    // Application 0: name, word under the slider, comment link after the word.
    Text({.id = 57, .parent = 4, .rect = {11, 8, 320, 25}, .height = -12, .colour = 0x878787, .string = 105}),
    Text({.id = 61, .parent = 4, .rect = {127, 47, 223, 60}, .flags = ElemAutoSize, .height = -10,
          .colour = 0x878787}),
    Text({.id = 65, .parent = 4, .rect = {223, 47, 320, 60}, .flags = kComment, .related = 61, .height = -10,
          .colour = 0x3073C5}),
    // Application 1.
    Text({.id = 58, .parent = 5, .rect = {11, 8, 320, 25}, .height = -12, .colour = 0x878787, .string = 106}),
    Text({.id = 62, .parent = 5, .rect = {127, 47, 223, 60}, .flags = ElemAutoSize, .height = -10,
          .colour = 0x878787}),
    Text({.id = 66, .parent = 5, .rect = {223, 47, 320, 60}, .flags = kComment, .related = 62, .height = -10,
          .colour = 0x3073C5}),
    // Application 2.
    Text({.id = 59, .parent = 6, .rect = {11, 8, 320, 25}, .height = -12, .colour = 0x878787, .string = 107}),
    Text({.id = 63, .parent = 6, .rect = {127, 47, 223, 60}, .flags = ElemAutoSize, .height = -10,
          .colour = 0x878787}),
    Text({.id = 67, .parent = 6, .rect = {223, 47, 320, 60}, .flags = kComment, .related = 63, .height = -10,
          .colour = 0x3073C5}),
    // Application 4.
    Text({.id = 60, .parent = 7, .rect = {11, 8, 320, 25}, .height = -12, .colour = 0x878787, .string = 108}),
    Text({.id = 64, .parent = 7, .rect = {127, 47, 223, 60}, .flags = ElemAutoSize, .height = -10,
          .colour = 0x878787}),
    Text({.id = 68, .parent = 7, .rect = {223, 47, 320, 60}, .flags = kComment, .related = 64, .height = -10,
          .colour = 0x3073C5}),
    // Scorecard links, one group with the scorecard block.
    Text({.id = 69, .parent = 8, .rect = {51, 19, 318, 33}, .flags = ElemLinked | ElemClickable | ElemHoverable,
          .link = 39, .weight = FW_BOLD, .colour = 0x3073C5, .hover = 0x4E4E4E, .string = 109}),
    Text({.id = 70, .parent = 8, .rect = {51, 32, 318, 46},
          .flags = ElemLinked | ElemClickable | ElemHoverable | ElemAutoSize, .link = 39, .colour = 0x3073C5,
          .hover = 0x4E4E4E, .string = 110}),
    // Server message.
    Text({.id = 83, .parent = 15, .rect = {12, 8, 312, 50}, .colour = 0x707070, .hover = 0x3073C5,
          .format = kFormatWrapped}),
    // User line 1: bar, label, text; its notice.
    Text({.id = 71, .parent = 9, .rect = {12, 0, 317, 26}, .hidden = kHidden, .colour = 0x8F8F8F}),
    Text({.id = 74, .parent = 9, .rect = {78, 15, 164, 29}, .hidden = kHidden, .height = -10, .colour = 0x8F8F8F}),
    Text({.id = 77, .parent = 9, .rect = {164, 7, 315, 21}, .flags = kLinkText, .colour = 0x8F8F8F,
          .hover = 0x3073C5, .format = kFormatRight}),
    Text({.id = 80, .parent = 12, .rect = {11, -3, 327, 11}, .colour = 0x333333}),
    // User line 2.
    Text({.id = 72, .parent = 10, .rect = {12, 0, 317, 26}, .hidden = kHidden, .colour = 0x8F8F8F}),
    Text({.id = 75, .parent = 10, .rect = {78, 15, 164, 29}, .hidden = kHidden, .height = -10, .colour = 0x8F8F8F}),
    Text({.id = 78, .parent = 10, .rect = {164, 7, 315, 21}, .flags = kLinkText, .colour = 0x8F8F8F,
          .hover = 0x3073C5, .format = kFormatRight}),
    Text({.id = 81, .parent = 13, .rect = {11, -3, 327, 11}, .colour = 0x333333}),
    // User line 3.
    Text({.id = 73, .parent = 11, .rect = {12, 0, 317, 26}, .hidden = kHidden, .colour = 0x8F8F8F}),
    Text({.id = 76, .parent = 11, .rect = {78, 15, 164, 29}, .hidden = kHidden, .height = -10, .colour = 0x8F8F8F}),
    Text({.id = 79, .parent = 11, .rect = {164, 7, 315, 21}, .flags = kLinkText, .colour = 0x8F8F8F,
          .hover = 0x3073C5, .format = kFormatRight}),
    Text({.id = 82, .parent = 14, .rect = {11, -3, 327, 11}, .colour = 0x333333}),
    // Update notice, one group with its background block.
    Text({.id = 84, .parent = 16, .rect = {8, 6, 317, 28}, .flags = ElemLinked, .link = 44, .colour = 0xFFFFFF,
          .string = 117, .format = kFormatCentre}),
};
