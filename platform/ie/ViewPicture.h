// The pictures a page shows inline in the content view. They come only through a scheme's
// registered protocol handler, the way the browser answers the add-on's own "zuv:" addresses;
// the view fetches nothing from the network. A frame keeps what it fetched, by address, so each
// picture is asked for once however often its pages are shown.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct _cairo;
struct _cairo_surface;

namespace zuv::ie::detail {

// Pictures larger than this on a side, or files larger than kPictureByteLimit, are not read.
inline constexpr int kPictureSideLimit = 1024;
inline constexpr size_t kPictureByteLimit = 1024 * 1024;

class ViewPicture {
 public:
  // Null when `bytes` are no PNG, are damaged, or the picture is too large.
  static std::shared_ptr<const ViewPicture> Decode(std::string_view bytes);
  ~ViewPicture();
  ViewPicture(const ViewPicture&) = delete;
  ViewPicture& operator=(const ViewPicture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // Blends the picture over what `cr` shows: scaled to fill the box at (x, y), or at its own
  // size from the box's corner and cut to the box when `ownSize`.
  void Draw(_cairo* cr, int x, int y, int width, int height, bool ownSize) const;

 private:
  ViewPicture(_cairo_surface* surface, int width, int height);
  _cairo_surface* surface_;
  int width_;
  int height_;
};

// The bytes at `address` through its scheme's registered handler; false for the network's
// schemes (http, https), schemes without a handler and failed requests.
bool FetchPicture(const std::wstring& address, std::string& bytes);

// One frame's pictures by address; a picture that could not be had is remembered too.
class PictureCache {
 public:
  // Null when the picture cannot be fetched or decoded.
  std::shared_ptr<const ViewPicture> Get(const std::wstring& address);

 private:
  static constexpr size_t kLimit = 64;  // then it starts over: a page shows a few icons
  std::unordered_map<std::wstring, std::shared_ptr<const ViewPicture>> pictures_;
};

}  // namespace zuv::ie::detail
