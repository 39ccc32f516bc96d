// CZUVWindow: the content. Before every paint the working tables are restored from the
// static ones (keeping the run-time flags) and filled again from the toolbar, the shared
// cache and the settings; then the top-level blocks are stacked and the window takes the
// height of what is shown.
//
// Sections: UpdateAll and ResetElements; the target and its ratings; the toolbar's status,
// links, shown rows, user lines and the update notice; the server message; the layout;
// setting elements.
#include <cstdlib>

#include "cache/ZUVCache.h"
#include "cache/ZUVRating.h"
#include "foundation/ZUVError.h"
#include "foundation/ZUVText.h"
#include "foundation/ZUVTrace.h"
#include "prefs/ZUVPrefs.h"
#include "ui/ZUVWindow.h"

namespace {

// Packs a 0xRRGGBB literal into a COLORREF through RGB. For example, 0xD81F27 gives red 0xD8,
// green 0x1F and blue 0x27. Each uint8_t cast keeps only the low byte of its shift, so bits above
// the 24 colour bits are dropped.
constexpr COLORREF Hex(uint32_t rrggbb) {
  return RGB(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
             static_cast<uint8_t>(rrggbb));
}

// The shown applications, one row each, and the elements of a row by position.
constexpr uint32_t kRowApplications[4] = {0, 1, 2, 4};
constexpr int32_t kFirstIcon = 19, kFirstConfidence = 23, kFirstSlider = 31, kFirstIndicator = 35;
constexpr int32_t kFirstWord = 61, kFirstComment = 65;

// Text ids: the status line, the two scorecard links and the server message text.
constexpr int32_t kStatusLine = 54, kScorecard = 69, kComment = 70, kMessage = 83;
// Block ids: the server message block with its background, and the update block with its button.
constexpr int32_t kMessageBlock = 15, kMessageBackground = 43, kUpdateBlock = 16, kUpdateButton = 44;

// The add-on's own version: a newer one announced is shown.
constexpr uint32_t kVersion = 20090130;
// A rating this far from the reputation asks for a comment.
constexpr int32_t kDifferenceForComment = 35;

// String-table entries: the scorecard address, the comment suffix, the "differs" word and the
// "leave a comment" link.
constexpr uint32_t kStringScorecard = 115, kStringComment = 116, kStringDiffers = 118,
                   kStringLeaveComment = 119;

}  // namespace

// --- UpdateAll and ResetElements --------------------------------------------------------
void CZUVWindow::UpdateAll() {
  // The order matters. The reset must come first, because it also restores every table rect that
  // UpdateLayout shifted on the last pass, so offsets never pile up. UpdateContent runs after
  // UpdateTarget so that its description can overwrite the host name when ratings cannot be given.
  // UpdateLayout must run last, because it reads the visible flags that all the earlier steps set.
  try {
    ResetElements(true);
    UpdateTarget();
    UpdateContent();
    UpdateMessage();
    UpdateLayout();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateAll")
}

void CZUVWindow::ResetElements(bool keepFlags) {
  try {
    // The working tables are filled only by Create and emptied by Destroy. Outside a live window
    // this returns without touching anything, and the equal sizes make the index-by-index copy
    // below line up.
    if (blocks_.size() != kBlockCount || lines_.size() != kLineCount || texts_.size() != kTextCount) return;
    // The generic lambda serves all three element types. Every field, states and rect included,
    // goes back to its table value. With keepFlags the old bits are OR-ed back in, so a flag set
    // at run time (hover, pressed, or one added by a fill) stays until some code clears it after
    // the reset.
    auto reset = [keepFlags](auto& working, const auto& table) {
      for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t flags = working[i].flags;
        working[i] = table[i];
        if (keepFlags) working[i].flags |= flags;
      }
    };
    reset(blocks_, kZUVBlocks);
    reset(lines_, kZUVLines);
    reset(texts_, kZUVTexts);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::ResetElements")
}

// --- The target and its ratings ----------------------------------------------------------
void CZUVWindow::UpdateTarget() {
  try {
    if (!bar_) return;
    std::wstring target = bar_->GetCurrentHost();
    // The user left the site: its changed ratings go to the pending store.
    if (!target_.empty() && target_ != target) bar_->UpdateTestimonies(target_);
    target_ = target;
    // Without the right to rate, or without a host, the status line keeps its table string and
    // UpdateContent may replace it with the description.
    if (!CanTestify() || target_.empty()) return;
    std::wstring name;
    CZUVCache* cache = CZUVCache::GetInstance();
    // If there is no cache or the host cannot be decoded, the raw host is shown.
    if (!cache || !cache->DecodeTarget(target_, name)) name = target_;
    // The hover state is a separate copy made by the table row, so it needs the name as well as
    // the normal state.
    SetElemText(kStatusLine, StateNormal, name);
    SetElemText(kStatusLine, StateHover, name);
    UpdateData(target_);
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateTarget")
}

bool CZUVWindow::CanTestify() {
  // Only these six status bits block rating. The reputation bits, BarHasTestimony, BarNotice and
  // BarAccessible do not matter here, and a null toolbar always gives false.
  constexpr uint32_t kCannot = BarNotReady | BarNoTarget | BarLoading | BarFailed | BarOffline | BarDisabled;
  return bar_ && (bar_->GetStatus() & kCannot) == 0;
}

void CZUVWindow::UpdateData(const std::wstring& target) {
  try {
    // The record is reset before Get so a failed or partial lookup cannot leave old values. Its
    // arrays are indexed by application number, not by row.
    CZUVCache::CacheNode record;
    record.Reset();
    CZUVCache* cache = CZUVCache::GetInstance();
    // Without a record the rows keep their table pictures and no indicator.
    if (!cache || !cache->Get(target, record)) return;
    for (int32_t row = 0; row < 4; ++row) {
      const uint32_t application = kRowApplications[row];
      UpdateRating(kFirstIcon + row, record.reputation[application]);
      UpdateConfidence(kFirstConfidence + row, record.confidence[application]);
      UpdateTestimony(kFirstIndicator + row, kFirstSlider + row, kFirstWord + row, kFirstComment + row,
                      record.reputation[application], record.testimony[application]);
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateData")
}

void CZUVWindow::UpdateRating(int32_t id, int32_t reputation) {
  try {
    // The picture name is "28_28_" plus the icon family of the reputation's level. It replaces the
    // table's 28_28_NO_REP_CALCULATED.
    SetElemImage(id, StateNormal,
                 std::wstring(L"28_28_") + ZUVGetIconFamily(ZUVGetReputationLevel(reputation)));
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateRating")
}

void CZUVWindow::UpdateConfidence(int32_t id, int32_t confidence) {
  try {
    // "CONFIDENCE_" plus the confidence level, replacing the table's CONFIDENCE_0.
    SetElemImage(id, StateNormal, L"CONFIDENCE_" + std::to_wstring(ZUVGetConfidenceLevel(confidence)));
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateConfidence")
}

void CZUVWindow::UpdateTestimony(int32_t indicator, int32_t slider, int32_t word, int32_t comment,
                                 int32_t reputation, int32_t testimony) {
  try {
    ZUVBlockElement* mark = GetBlock(indicator);
    ZUVBlockElement* bar = GetBlock(slider);
    ZUVTextElement* words = GetText(word);
    ZUVTextElement* comments = GetText(comment);
    // All four elements must exist. Otherwise the row keeps its table state, which hides the
    // indicator.
    if (!mark || !bar || !words || !comments) return;
    // A negative testimony means the user has not rated this application.
    const bool rated = testimony >= 0;
    int32_t value = testimony;
    if (!rated) {
      // Not rated yet: the slider previews the rating under the mouse.
      bar->flags |= ElemHoverable;
      // The ElemHover bits survive the reset, so the preview follows the mouse only while it is
      // over the indicator or the slider. Otherwise value stays negative and the indicator hides,
      // as it also does when GetTestimonyFromPt returns -1.
      if ((mark->flags & ElemHover) || (bar->flags & ElemHover)) value = GetTestimonyFromPt(slider, CursorPoint());
      if (value < 0) {
        mark->visible = false;
        return;
      }
    } else {
      // A given rating stops the preview, and the slider's normal picture becomes the active one.
      bar->flags &= ~ElemHoverable;
      bar->states[StateNormal].picture = L"SLIDER_ACTIVE";
    }

    uint32_t string = ZUVGetReputationStringId(ZUVGetReputationLevel(value));
    // Example: reputation 80 and testimony 40 differ by 40, which exceeds 35. The word becomes the
    // "differs" string and the comment link gets its "leave a comment" string. Otherwise the link
    // keeps the table's empty text.
    if (rated && std::abs(reputation - testimony) > kDifferenceForComment) {
      string = kStringDiffers;
      for (ZUVTextState& state : comments->states) state.string = static_cast<int32_t>(kStringLeaveComment);
    }
    for (ZUVTextState& state : words->states) state.string = static_cast<int32_t>(string);

    // Centred on the value, its right edge kept inside the window.
    const int32_t width = mark->rect.right - mark->rect.left;
    // The multiplication comes before the division, so the result truncates. Example: slider
    // 124..318 (width 194), indicator width 21, value 50: 124 + 9700/100 - 10 = 211, so the
    // indicator spans 211..232.
    int32_t left = bar->rect.left + (bar->rect.right - bar->rect.left) * value / 100 - width / 2;
    const ZUVElement* row = GetElementById(mark->parent);
    // The indicator's rect is relative to its row. Subtracting the row's left edge turns the
    // window width into the same coordinates.
    const int32_t limit = kWindowWidth - (row ? row->rect.left : 0);
    if (left + width > limit) left = limit - width;
    mark->rect.left = left;
    mark->rect.right = left + width;
    mark->visible = true;
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateTestimony")
}

// --- Status, links, rows, user lines, update notice ---------------------------------------
void CZUVWindow::UpdateContent() {
  try {
    if (!bar_) return;
    const uint32_t status = bar_->GetStatus();
    // The accessible styling is redone on every pass, because the reset restores the table states
    // and keeps only the flags.
    if (status & BarAccessible) UpdateAccessible();

    // The status line says why ratings cannot be given; disabled, a click on it enables.
    if (ZUVTextElement* line = GetText(kStatusLine)) {
      // When ratings cannot be given, the status in words replaces the host name, in grey.
      if (!CanTestify()) {
        const std::wstring description = bar_->GetDescription();
        SetElemText(kStatusLine, StateNormal, description);
        SetElemText(kStatusLine, StateHover, description);
        SetElemTextColor(kStatusLine, StateNormal, Hex(0x4E4E4E));
      }
      if (status & BarDisabled) {
        line->flags |= ElemClickable | ElemHoverable;
      } else {
        // A plain assignment rather than a bit clear, so the hover and click bits that the reset
        // carried over from a disabled period go away once the toolbar is enabled.
        line->flags = 0;
      }
    }

    // One text of the scorecard group underlines at a time.
    ZUVTextElement* scorecard = GetText(kScorecard);
    ZUVTextElement* comment = GetText(kComment);
    if (scorecard && comment) {
      // Both texts are linked to block 39, so a hover over the group can set the bit on both. The
      // comment link wins.
      if (comment->flags & ElemHover) scorecard->flags &= ~ElemHover;
      if (!target_.empty()) {
        std::wstring base, suffix;
        ZUVLoadString(base, kStringScorecard);
        ZUVLoadString(suffix, kStringComment);
        // The scorecard address is string 115 followed by the host. The comment address adds
        // string 116 to that. All four rows' comment links share the comment address.
        scorecard->address = base + target_;
        comment->address = scorecard->address + suffix;
        for (int32_t row = 0; row < 4; ++row) {
          if (ZUVTextElement* link = GetText(kFirstComment + row)) link->address = comment->address;
        }
      }
    }

    CZUVPrefs prefs(ZUV_KEY_MAIN);
    // Only rows 1 to 3 (blocks 5 to 7) can be switched off, and row 0 always shows. The key uses
    // the application number, so the fourth row reads show_application_4. A missing key leaves the
    // block's table visibility.
    for (int32_t row = 1; row < 4; ++row) {
      bool show = true;
      ZUVBlockElement* block = GetBlock(4 + row);
      if (block && prefs.GetBool(ZUVFormat(L"show_application_%i", kRowApplications[row]), show)) {
        block->visible = show;
      }
    }

    // Three user lines fill the window: no update notice then.
    if (!UpdateUserLines()) return;

    uint32_t version = 0;
    std::wstring url;
    ZUVBlockElement* update = GetBlock(kUpdateBlock);
    ZUVBlockElement* button = GetBlock(kUpdateButton);
    // The update notice needs two things: an announced version numerically greater than kVersion,
    // and a non-empty address. Only then does the button get the address and the block appear.
    if (update && button && prefs.GetInt(L"update_version", version) && version > kVersion &&
        prefs.GetStr(L"update_url", url) && !url.empty()) {
      button->address = url;
      update->visible = true;
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateContent")
}

void CZUVWindow::UpdateAccessible() {
  const COLORREF dark = Hex(0x333333), grey = Hex(0x4E4E4E);
  // The header links, the status line and the three user-line texts get a dark underline on hover.
  for (int32_t id : {51, 53, 54, 77, 78, 79}) {
    if (ZUVTextElement* text = GetText(id)) {
      text->states[StateHover].underline = true;
      text->states[StateHover].color = dark;
    }
  }
  for (int32_t row = 0; row < 4; ++row) {
    if (ZUVTextElement* text = GetText(kFirstComment + row)) {
      // ElemHoverable is added to the comment links, and keepFlags then carries it over. Their
      // hover state is the normal one in grey, while the normal state turns dark and underlined.
      text->flags |= ElemHoverable;
      text->states[StateHover] = text->states[StateNormal];
      text->states[StateHover].color = grey;
      text->states[StateNormal].underline = true;
      text->states[StateNormal].color = dark;
    }
  }
  for (int32_t id : {kScorecard, kComment}) {
    if (ZUVTextElement* text = GetText(id)) {
      text->states[StateNormal].underline = true;
      text->states[StateNormal].color = dark;
      text->states[StateHover].color = grey;
    }
  }
  SetElemTextColor(kMessage, StateHover, dark);
}

bool CZUVWindow::UpdateUserLines() {
  size_t position = 0;
  ZUVUserInfo info;
  int32_t slot = 0;
  // Each call advances position, which is what lets an item with empty text be skipped with
  // continue without taking a slot.
  while (bar_->GetUserInfo(position, info)) {
    if (info.text.empty()) continue;
    // Slot k uses blocks 9+k (line), 12+k (notice) and 40+k (length bar), and texts 71+k (bar),
    // 74+k (label), 77+k (text) and 80+k (notice text).
    ZUVBlockElement* line = GetBlock(9 + slot);
    ZUVBlockElement* notice = GetBlock(12 + slot);
    ZUVBlockElement* length = GetBlock(40 + slot);
    ZUVTextElement* bar = GetText(71 + slot);
    ZUVTextElement* label = GetText(74 + slot);
    ZUVTextElement* text = GetText(77 + slot);
    ZUVTextElement* noticeText = GetText(80 + slot);
    const bool current = line && notice && length && bar && label && text && noticeText;
    if (!current) {
      CZUVError::ReportError(L"users[i].current", L"CZUVWindow::UpdateContent", ZUV_WFILE, __LINE__);
      // Returning false after the report also keeps the update notice hidden.
      return false;
    }
    for (ZUVTextState& state : text->states) state.text = info.text;
    if (!info.url.empty()) {
      text->flags |= ElemClickable;
      text->address = info.url;
    }
    line->visible = true;
    // Lengths 0..10 have a picture; -1 (no bar) has none.
    if (info.length >= 0 && info.length <= 10) {
      length->states[StateNormal].picture = L"USER_BAR_" + std::to_wstring(info.length);
      length->visible = true;
    }
    if (!info.bar.empty()) {
      for (ZUVTextState& state : bar->states) state.text = info.bar;
      bar->visible = true;
    }
    if (!info.label.empty()) {
      for (ZUVTextState& state : label->states) state.text = info.label;
      label->visible = true;
    }
    if (!info.notice.empty()) {
      for (ZUVTextState& state : noticeText->states) state.text = info.notice;
      // Text 80+k is not hidden in the table, so showing its notice block is enough.
      notice->visible = true;
    }
    // After the third filled slot, any further items are ignored. Returning false here means the
    // update notice is shown only when there are at most two user lines.
    if (++slot == 3) return false;
  }
  return true;
}

// --- The server message -----------------------------------------------------------------
void CZUVWindow::UpdateMessage() {
  try {
    if (!bar_) return;
    const ZUVServerMessage message = bar_->GetServerMessage();
    ZUVBlockElement* block = GetBlock(kMessageBlock);
    ZUVTextElement* text = GetText(kMessage);
    if (!block || !text) return;
    if (message.text.empty()) {
      // A hidden message block gives its height back in UpdateLayout.
      block->visible = false;
      return;
    }
    for (ZUVTextState& state : text->states) state.text = message.text;
    if (message.type == L"critical") {
      SetElemImage(kMessageBackground, StateNormal, L"MESSAGE_BG_CRITICAL");
      SetElemTextColor(kMessage, StateNormal, Hex(0xD81F27));
    } else if (message.type == L"important") {
      SetElemImage(kMessageBackground, StateNormal, L"MESSAGE_BG_IMPORTANT");
      SetElemTextColor(kMessage, StateNormal, Hex(0xEA8B2B));
    } else {
      SetElemTextColor(kMessage, StateNormal, Hex(0x707070));
    }
    if (!message.url.empty()) {
      text->flags |= ElemClickable | ElemHoverable;
      text->address = message.url;
    } else {
      // The bits must be cleared explicitly, because keepFlags would otherwise carry them over
      // from an earlier message that had an address.
      text->flags &= ~(ElemClickable | ElemHoverable);
    }
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::UpdateMessage")
}

// --- The layout -------------------------------------------------------------------------
// Hidden top-level blocks give their height back: the blocks below move up, and the window
// is as tall as what is shown.
void CZUVWindow::UpdateLayout() {
  int32_t offset = 0;
  for (ZUVBlockElement& block : blocks_) {
    // Only top-level blocks are moved, in table order. Children's rects are relative to their
    // block, so they follow it.
    if (block.parent != 0) continue;
    if (!block.visible) {
      // top - bottom is negative, so each hidden block pulls everything after it up. Example: all
      // six user and notice blocks hidden (150) plus the update block (36) gives an offset of
      // -186. The message block then moves from 526..588 to 340..402.
      offset += block.rect.top - block.rect.bottom;
    } else {
      block.rect.top += offset;
      block.rect.bottom += offset;
    }
  }
  if (window_) {
    // The height shrinks by the same offset. The position and z-order are left alone, and nothing
    // is redrawn here.
    SetWindowPos(window_, nullptr, 0, 0, kWindowWidth, kWindowHeight + offset,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
}

// --- Setting elements -------------------------------------------------------------------
bool CZUVWindow::SetElemImage(int32_t id, ZUVElementState state, const std::wstring& picture) {
  try {
    // Only blocks carry pictures. An id that GetBlock does not resolve gives false.
    ZUVBlockElement* block = GetBlock(id);
    if (!block) return false;
    block->states[state].picture = picture;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::SetElemImage", false)
}

bool CZUVWindow::SetElemText(int32_t id, ZUVElementState state, const std::wstring& text) {
  try {
    // Only text elements carry text. An id that GetText does not resolve gives false.
    ZUVTextElement* element = GetText(id);
    if (!element) return false;
    element->states[state].text = text;
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::SetElemText", false)
}

bool CZUVWindow::SetElemTextColor(int32_t id, ZUVElementState state, COLORREF color) {
  // Unlike the other setters, this one has no try block.
  ZUVTextElement* element = GetText(id);
  if (!element) return false;
  element->states[state].color = color;
  return true;
}
