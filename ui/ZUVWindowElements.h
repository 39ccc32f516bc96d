// The rating window's elements: the record every block, line and text of the window is, and
// the three static tables (ZUVWindowElements.cpp) that the window copies when it is created
// and restores before every repaint. The tables are data only; CZUVWindow lays them out,
// paints and hit-tests them.
//
// Coordinates: an element's rectangle is relative to its parent block's top-left corner,
// absolute (client coordinates) for a top-level block (parent 0).
//
// Order matters: elements are drawn in table order (later ones on top), hit-tested in
// reverse table order (texts before blocks), and top-level blocks are stacked in table order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gdi32/Gdi.h"
#include "platform/gdi32/GdiTypes.h"

// Element types.
enum : int32_t { ElemBlock = 0, ElemLine = 1, ElemText = 2 };

// Element flags. ElemHover and ElemPressed are set at run time; the others come from the
// tables, and the window adds some of them while it runs.
enum : uint32_t {
  ElemLinked = 0x01,     // state changes and link look-ups go on to `link`, not the parent
  ElemClickable = 0x02,  // hand cursor; a click follows the address
  ElemHoverable = 0x04,  // takes the hover state
  ElemSlider = 0x08,     // part of a rating slider: every mouse move over it repaints
  ElemHover = 0x10,      // the mouse is over the element's group
  ElemPressable = 0x20,  // takes the pressed state
  ElemPressed = 0x40,    // the left button went down on the element's group
  ElemAutoSize = 0x80,   // a single-line text's rectangle shrinks to the text's width
  ElemAfterRel = 0x100,  // a text starts at its related element's right edge
  ElemBeforeRel = 0x200, // a text ends at its related element's left edge
};

// The three states of every element, in record order.
enum ZUVElementState : size_t { StateNormal = 0, StateHover = 1, StatePressed = 2 };
inline constexpr size_t kElementStates = 3;

// Text drawing formats: single lines sit at the top of their rectangles; "&" is drawn as it
// stands (site names and server texts may hold one).
inline constexpr uint32_t kFormatLeft = DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOPREFIX;
inline constexpr uint32_t kFormatCentre = DT_SINGLELINE | DT_CENTER | DT_TOP | DT_NOPREFIX;
inline constexpr uint32_t kFormatRight = DT_SINGLELINE | DT_RIGHT | DT_TOP | DT_NOPREFIX;
inline constexpr uint32_t kFormatWrapped = DT_WORDBREAK | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX;

// The header every element begins with.
struct ZUVElement {
  int32_t parent = 0;  // the containing block's id; 0 for a top-level block
  int32_t id = 0;
  int32_t type = ElemBlock;
  uint32_t flags = 0;
  int32_t link = 0;            // the next member of the group when ElemLinked
  std::wstring address;        // where a click leads
  int32_t addressString = -1;  // string-table entry of the address; -1 none
  bool visible = true;         // hidden: neither drawn nor hit, nor anything inside a block
  RECT rect;
};

struct ZUVBlockState {
  std::wstring picture;  // PNG resource drawn at the rectangle's size; empty: none
  bool fill = false;
  COLORREF fillColor = 0;
};

struct ZUVLineState {
  int32_t width = 0;
  COLORREF color = 0;
};

// The defaults are the text state record's own (related 0, 11 pixels, normal weight,
// black, no string, single line left, filled black); the tables give every state a text
// actually takes.
struct ZUVTextState {
  int32_t related = 0;  // the element ElemAfterRel / ElemBeforeRel place the text against
  int32_t height = -11;  // negative: character height in pixels
  int32_t weight = FW_NORMAL;
  COLORREF color = 0;
  int32_t string = -1;  // string-table entry loaded when `text` is empty; -1 none
  std::wstring text;
  uint32_t format = kFormatLeft;
  bool underline = false;
  bool fill = true;
  COLORREF fillColor = 0;
};

struct ZUVBlockElement : ZUVElement {
  std::array<ZUVBlockState, kElementStates> states;
};
struct ZUVLineElement : ZUVElement {
  std::array<ZUVLineState, kElementStates> states;
};
struct ZUVTextElement : ZUVElement {
  std::array<ZUVTextState, kElementStates> states;
};

inline constexpr size_t kBlockCount = 44;
inline constexpr size_t kLineCount = 6;
inline constexpr size_t kTextCount = 34;

// The window's full size; UpdateLayout takes the heights of hidden top-level blocks off.
inline constexpr int32_t kWindowWidth = 328;
inline constexpr int32_t kWindowHeight = 624;

// The static tables, in table order.
extern const std::array<ZUVBlockElement, kBlockCount> kZUVBlocks;
extern const std::array<ZUVLineElement, kLineCount> kZUVLines;
extern const std::array<ZUVTextElement, kTextCount> kZUVTexts;

// The state an element is drawn in: pressed when pressable and pressed, else hover when
// hoverable and hovered, else normal.
constexpr ZUVElementState ZUVGetElementState(uint32_t flags) {
  if ((flags & ElemPressable) && (flags & ElemPressed)) return StatePressed;
  if ((flags & ElemHoverable) && (flags & ElemHover)) return StateHover;
  return StateNormal;
}
