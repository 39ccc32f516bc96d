/*
 * Lays out a page's runs in order by feeding them to a LineFiller, which measures words with the
 * DC's selected font and gathers words and pictures into the line being filled. Nothing reaches
 * the output until EndLine sizes that line, centres its items vertically and moves down. When a
 * line would cross the area's bottom the filler turns full, drops that line and ignores everything
 * after it. The last EndLine flushes the final line.
 */
#include "platform/ie/ViewLayout.h"

#include <algorithm>

namespace zuv::ie::detail {

namespace {

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  return GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size) ? size.cx : 0;
}

// Fills lines from the top of the area, one placed run after the other.
class LineFiller {
 public:
  LineFiller(HDC dc, const RECT& area, std::vector<PlacedRun>& placed)
      : dc_(dc), area_(area), placed_(placed), top_(area.top), x_(area.left) {
    SIZE size{};
    // One text line's height, measured once; 15 when measuring fails.
    textHeight_ = GetTextExtentPoint32(dc, L"Ag", 2, &size) ? size.cy : 15;
    spaceWidth_ = std::max(1, TextWidth(dc, L" "));
  }

  bool full() const { return full_; }

  void Text(const std::wstring& text) {
    size_t start = 0;
    // Blanks are never placed: any run of them only marks a pending gap, and a gap at the start of
    // a line is dropped.
    while (start < text.size() && !full_) {
      if (text[start] == L' ') {
        space_ = true;
        ++start;
        continue;
      }
      size_t end = std::min(text.find(L' ', start), text.size());
      Word(text.substr(start, end - start));
      start = end;
    }
  }

  void Picture(const PageRun& run, const ViewPicture* decoded) {
    // Width is the run's own, else the decoded picture's, else 0, held within the area so a
    // picture never overflows a line.
    const int width = std::clamp(run.width > 0 ? run.width : decoded ? decoded->width() : 0, 0, Room());
    const int height = run.height > 0 ? run.height : decoded ? decoded->height() : 0;
    const int margin = std::max(0, run.marginLeft);
    // Wraps only when the line already holds something, so the first item on a line is placed even
    // when it is wider than the area.
    if (x_ + Gap() + margin + width > area_.right && x_ > area_.left) EndLine();
    if (full_) return;
    const int left = x_ + (x_ > area_.left ? Gap() : 0) + margin;
    line_.push_back(PlacedRun{RECT{left, 0, left + width, height}, L"", &run, decoded});
    x_ = left + width;
    space_ = false;
  }

  void EndLine() {
    if (full_) return;
    // Line height is the text height or the tallest picture: text 15 and a 40-high picture make a
    // 40-pixel line, with the text from 12 to 27 below its top.
    int height = textHeight_;
    for (const PlacedRun& p : line_) {
      if (p.picture) height = std::max<int>(height, p.rect.bottom);
    }
    // An empty line still takes one text height, so consecutive breaks leave blank lines, and an
    // empty line can also fill the area.
    if (top_ + height > area_.bottom) {
      full_ = true;
      line_.clear();
      return;
    }
    for (PlacedRun& p : line_) {
      const int own = p.picture ? p.rect.bottom : textHeight_;
      p.rect.top = top_ + (height - own) / 2;
      p.rect.bottom = p.rect.top + own;
      placed_.push_back(std::move(p));
    }
    line_.clear();
    top_ += height;
    x_ = area_.left;
    space_ = false;
  }

 private:
  int Room() const { return std::max(0, static_cast<int>(area_.right - area_.left)); }
  int Gap() const { return space_ ? spaceWidth_ : 0; }

  void Word(const std::wstring& word) {
    const int width = TextWidth(dc_, word);
    if (x_ + Gap() + width > area_.right && x_ > area_.left) EndLine();
    if (full_) return;
    const int gap = x_ > area_.left ? Gap() : 0;
    PlacedRun* last = line_.empty() ? nullptr : &line_.back();
    if (last && !last->picture && last->rect.right == x_) {
      last->words += (gap ? L" " : L"") + word;  // one piece of text to draw per stretch of words
      last->rect.right = x_ + gap + width;
    } else {
      line_.push_back(PlacedRun{RECT{x_ + gap, 0, x_ + gap + width, 0}, word});
    }
    x_ += gap + width;
    space_ = false;
  }

  HDC dc_;
  // Held by reference: the caller's RECT and output vector must outlive the filler, as they do in
  // LayOutRuns.
  const RECT& area_;
  std::vector<PlacedRun>& placed_;
  std::vector<PlacedRun> line_;  // the line being filled; a picture's rect.bottom holds its height
  int textHeight_ = 15, spaceWidth_ = 4;
  int top_;
  int x_;
  bool space_ = false;  // a blank waits before the next word or picture
  bool full_ = false;
};

}  // namespace

std::vector<PlacedRun> LayOutRuns(HDC dc, const PageShown& page, const RECT& area) {
  std::vector<PlacedRun> placed;
  LineFiller lines(dc, area, placed);
  for (const PageRun& run : page.runs) {
    if (lines.full()) break;
    switch (run.kind) {
      case PageRun::Kind::Text: lines.Text(run.text); break;
      case PageRun::Kind::Break: lines.EndLine(); break;
      case PageRun::Kind::Picture: {
        // A picture missing from page.pictures still takes its place, with a null decoded picture.
        auto it = page.pictures.find(run.text);
        lines.Picture(run, it == page.pictures.end() ? nullptr : it->second.get());
        break;
      }
    }
  }
  lines.EndLine();
  return placed;
}

}  // namespace zuv::ie::detail
