// CZUVWindow: the mouse. Elements act in groups: a ring of elements joined by their links
// (a slider, its area and its indicator; the scorecard and its two links) hovers and presses
// as one, and an element that is not linked hands a change on to its parent block. A click
// or a drag on a slider's group rates the site at once; any other click follows the
// group's address.
//
// Sections: elements and rectangles; hit tests; state walks and links; moves, presses and
// releases; sliders.
#include <vector>

#include "cache/ZUVCache.h"
#include "foundation/ZUVError.h"
#include "foundation/ZUVText.h"
#include "foundation/ZUVTrace.h"
#include "ui/ZUVWindow.h"

namespace {

constexpr int32_t kStatusLine = 54, kClose = 18;
// The slider groups: areas 27..30, sliders 31..34, indicators 35..38, one per row.
constexpr int32_t kFirstSliderGroup = 27, kLastSliderGroup = 38, kFirstSlider = 31;
constexpr uint32_t kRowApplications[4] = {0, 1, 2, 4};
// The toolbar's update reason after a stored rating.
constexpr uint32_t kReasonTestimonies = 8;

bool Inside(POINT point, const RECT& rect) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
  for (int32_t seen : ids) {
    if (seen == id) return true;
  }
  return false;
}

}  // namespace

// --- Elements and rectangles ------------------------------------------------------------
ZUVElement* CZUVWindow::GetElementById(int32_t id) {
  try {
    auto cached = ids_.find(id);
    if (cached != ids_.end()) return cached->second;
    ZUVElement* found = nullptr;
    auto search = [&found, id](auto& table) {
      for (auto& element : table) {
        if (!found && element.id == id) found = &element;
      }
    };
    search(blocks_);
    search(texts_);
    search(lines_);
    if (found) ids_.emplace(id, found);
    return found;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::GetElementById", nullptr)
}

ZUVBlockElement* CZUVWindow::GetBlock(int32_t id) {
  ZUVElement* element = GetElementById(id);
  return element && element->type == ElemBlock ? static_cast<ZUVBlockElement*>(element) : nullptr;
}

ZUVTextElement* CZUVWindow::GetText(int32_t id) {
  ZUVElement* element = GetElementById(id);
  return element && element->type == ElemText ? static_cast<ZUVTextElement*>(element) : nullptr;
}

bool CZUVWindow::GetElementRect(const ZUVElement& element, RECT& rect) {
  try {
    if (!element.visible) return false;
    if (element.parent == 0) {
      if (element.type != ElemBlock) {
        CZUVError::ReportError(L"elem->type == ElemBlock", L"CZUVWindow::GetElementRect", ZUV_WFILE, __LINE__);
      }
      rect = element.rect;
      return true;
    }
    const ZUVElement* parent = GetElementById(element.parent);
    RECT outer;
    if (!parent || parent->type != ElemBlock || !GetElementRect(*parent, outer)) return false;
    rect = RECT{element.rect.left + outer.left, element.rect.top + outer.top, element.rect.right + outer.left,
                element.rect.bottom + outer.top};
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::GetElementRect", false)
}

// --- Hit tests --------------------------------------------------------------------------
bool CZUVWindow::HitTest(POINT point, const ZUVElement& element) {
  try {
    RECT rect;
    return element.visible && GetElementRect(element, rect) && Inside(point, rect);
  }
  ZUV_CATCH_ALL(L"CZUVWindow::HitTest", false)
}

// Texts lie on top of blocks, later elements on top of earlier ones; lines are never hit.
ZUVElement* CZUVWindow::GetElementAt(POINT point) {
  try {
    if (!Inside(point, client_)) return nullptr;
    for (auto text = texts_.rbegin(); text != texts_.rend(); ++text) {
      if (HitTest(point, *text)) return &*text;
    }
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
      if (HitTest(point, *block)) return &*block;
    }
    return nullptr;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::GetElementAt", nullptr)
}

// --- State walks and links --------------------------------------------------------------
// The walk ends at an element already visited as well as back at the start: an area that
// links into a ring (27 -> 35 -> 31 -> 35) would otherwise go round for ever.
bool CZUVWindow::SetStatus(uint32_t bits, int32_t id, uint32_t mask, bool on) {
  try {
    bool changed = false;
    std::vector<int32_t> visited;
    for (int32_t current = id; current != 0;) {
      ZUVElement* element = GetElementById(current);
      if (!element) break;
      if (element->flags & mask) {
        const bool already = on ? (element->flags & bits) == bits : (element->flags & bits) == 0;
        if (already) break;
        element->flags = on ? element->flags | bits : element->flags & ~bits;
        changed = true;
      }
      visited.push_back(current);
      int32_t next = 0;
      if (element->flags & ElemLinked) {
        next = element->link;
      } else if (!changed) {
        next = element->parent;
      }
      if (next == id || Contains(visited, next)) break;
      current = next;
    }
    return changed;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::SetStatus", false)
}

ZUVElement* CZUVWindow::SetLink(int32_t id) {
  try {
    std::vector<int32_t> visited;
    for (int32_t current = id; current != 0;) {
      ZUVElement* element = GetElementById(current);
      if (!element) break;
      if (element->flags & ElemClickable) {
        SetCursor(hand_);
        return element;
      }
      SetCursor(arrow_);
      visited.push_back(current);
      const int32_t next = (element->flags & ElemLinked) ? element->link : element->parent;
      if (next == id || Contains(visited, next)) break;
      current = next;
    }
    return nullptr;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::SetLink", nullptr)
}

// --- Moves, presses and releases --------------------------------------------------------
void CZUVWindow::OnMouseMove(WPARAM buttons, POINT point) {
  try {
    bool changed = false;
    bool repaint = false;
    if (ZUVElement* element = GetElementAt(point)) {
      const int32_t id = element->id;
      const int32_t previous = hovered_.load();
      if (previous != 0 && previous != id) changed |= SetStatus(ElemHover, previous, ElemHoverable, false);
      hovered_.store(id);
      changed |= SetStatus(ElemHover, id, ElemHoverable, true);
      if (element->flags & ElemSlider) repaint = true;
      SetLink(id);
      // A drag along a slider rates as it goes; the toolbar's update repaints.
      if ((buttons & MK_LBUTTON) && CheckForTestimony(point, id)) return;
    } else {
      const int32_t previous = hovered_.exchange(0);
      if (previous != 0) changed |= SetStatus(ElemHover, previous, ElemHoverable, false);
      SetCursor(arrow_);
    }
    if (changed || repaint) Repaint();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::OnMouseMove")
}

void CZUVWindow::OnMouseDown(POINT point) {
  try {
    ZUV_TRACE(L"CZUVWindow::OnMouseDown()\n");
    bool changed = false;
    if (ZUVElement* element = GetElementAt(point)) {
      const int32_t id = element->id;
      if (pressed_ != 0 && pressed_ != id) changed |= SetStatus(ElemPressed, pressed_, ElemPressable, false);
      if (CheckForTestimony(point, id)) return;
      pressed_ = id;
      changed |= SetStatus(ElemPressed, id, ElemPressable, true);
    } else {
      if (pressed_ != 0) changed |= SetStatus(ElemPressed, pressed_, ElemPressable, false);
      pressed_ = 0;
    }
    if (changed) Repaint();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::OnMouseDown")
}

void CZUVWindow::OnMouseUp(POINT point) {
  try {
    ZUV_TRACE(L"CZUVWindow::OnMouseUp()\n");
    if (pressed_ != 0 && SetStatus(ElemPressed, pressed_, ElemPressable, false)) Repaint();
    pressed_ = 0;
    ZUVElement* element = GetElementAt(point);
    if (!element || !bar_) return;
    if (element->id == kStatusLine && (bar_->GetStatus() & BarDisabled)) {
      bar_->SetEnabled(true);  // the window stays open and shows the site
      return;
    }
    if (element->id == kClose) {
      Hide();
      return;
    }
    ZUVElement* link = SetLink(element->id);
    if (!link || !(link->flags & ElemClickable)) return;
    if (link->address.empty() && link->addressString > 0) {
      const bool loaded = ZUVLoadString(link->address, static_cast<uint32_t>(link->addressString));
      ZUV_ASSERT(loaded, L"CZUVWindow::OnMouseUp");
    }
    if (link->address.empty()) return;
    if (bar_->Navigate(link->address, kNavigateNewTab)) Hide();
  }
  ZUV_CATCH_ALL_VOID(L"CZUVWindow::OnMouseUp")
}

POINT CZUVWindow::CursorPoint() {
  POINT point;
  if (!GetCursorPos(&point) || !window_ || !ScreenToClient(window_, &point)) return POINT{-1, -1};
  return point;
}

// --- Sliders ----------------------------------------------------------------------------
bool CZUVWindow::CheckForTestimony(POINT point, int32_t id) {
  try {
    if (id < kFirstSliderGroup || id > kLastSliderGroup) return false;
    const int32_t row = (id - kFirstSliderGroup) % 4;
    Testify(kRowApplications[row], kFirstSlider + row, point);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::CheckForTestimony", false)
}

bool CZUVWindow::Testify(uint32_t application, int32_t slider, POINT point) {
  try {
    if (!bar_) return false;
    const std::wstring target = bar_->GetCurrentHost();
    if (target.empty()) return false;
    const int32_t value = GetTestimonyFromPt(slider, point);
    if (value < 0) return false;
    CZUVCache* cache = CZUVCache::GetInstance();
    if (!cache || !cache->SetTestimony(target, value, application)) return false;
    bar_->UpdateBar(kReasonTestimonies);
    return true;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::Testify", false)
}

int32_t CZUVWindow::GetTestimonyFromPt(int32_t slider, POINT point) {
  try {
    if (!CanTestify()) return -1;
    const ZUVElement* element = GetElementById(slider);
    RECT rect;
    if (!element || !GetElementRect(*element, rect) || rect.right <= rect.left) return -1;
    const int32_t value = (point.x - rect.left) * 100 / (rect.right - rect.left);
    return value < 0 ? 0 : value > 100 ? 100 : value;
  }
  ZUV_CATCH_ALL(L"CZUVWindow::GetTestimonyFromPt", -1)
}
