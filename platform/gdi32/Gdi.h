// Drawing: device contexts, bitmaps, brushes, pens, fonts and text, with the names and
// contracts of the window system's drawing interface, as far as the add-on's windows use it.
//
// Sections: handles; colours and system colours; device contexts and bitmaps; brushes and
// filling; pens and lines; fonts and text; device-independent bitmaps.
//
// Every device context draws on a Surface (Surface.h): 32 bits per pixel, blue, green, red
// and a fourth byte that drawing does not use, rows top-down in memory. A memory context
// draws on the bitmap selected into it; the window system hands out contexts on a window's
// own surface (CreateSurfaceDC in DeviceContext.h). Handles are opaque; an unknown or deleted
// handle makes a call fail as it would on the original system. Objects may be used from any
// thread; one device context is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/gdi32/GdiTypes.h"

// --- Handles ----------------------------------------------------------------------------
struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HPEN__;
struct HFONT__;
using HDC = HDC__*;
using HBITMAP = HBITMAP__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HFONT = HFONT__*;
using HGDIOBJ = void*;

// Deletes a bitmap, brush, pen or font. An object still selected into a context lives on
// until it is replaced there; system-colour brushes are never deleted.
bool DeleteObject(HGDIOBJ object);

// --- Colours ----------------------------------------------------------------------------
inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
                     COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5,
                     COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
                     COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11,
                     COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
                     COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
                     COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
                     COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
                     COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
                     COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29,
                     COLOR_MENUBAR = 30;

// The colour of a system element; black for an unknown index.
COLORREF GetSysColor(int index);
// A shared brush of a system colour; null for an unknown index.
HBRUSH GetSysColorBrush(int index);

// --- Device contexts and bitmaps ----------------------------------------------------------
// A memory context; it draws on a 1 x 1 bitmap of its own until a bitmap is selected.
HDC CreateCompatibleDC(HDC reference);
bool DeleteDC(HDC dc);
// A 32-bit bitmap, black.
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);

// Selects a bitmap (memory contexts only), brush, pen or font; answers the object of that
// kind it replaces, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

struct BITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 1;
  uint16_t bmBitsPixel = 32;
  void* bmBits = nullptr;
};
// For a bitmap, fills a BITMAP (size >= sizeof(BITMAP)); answers the bytes written, 0 on
// failure.
int GetObject(HGDIOBJ object, int size, void* out);

inline constexpr uint32_t SRCCOPY = 0x00CC0020, PATCOPY = 0x00F00021, BLACKNESS = 0x00000042,
                          WHITENESS = 0x00FF0062;
// Copies a rectangle between contexts (SRCCOPY), or fills it with the destination's brush
// (PATCOPY) or black or white. The source and destination may be the same surface.
bool BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
            uint32_t rop);

// --- Brushes and filling ------------------------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color);
// Fills [left, right) x [top, bottom). `brush` may also be a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel border just inside the rectangle.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);

// --- Pens and lines -----------------------------------------------------------------------
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5;
// Other styles draw solid.
HPEN CreatePen(int style, int width, COLORREF color);
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
// From the current position to (x, y), the end point itself not drawn; (x, y) becomes the
// current position.
bool LineTo(HDC dc, int x, int y);

// --- Fonts and text -----------------------------------------------------------------------
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
// Answers the previous mode, 0 on failure.
int SetBkMode(HDC dc, int mode);

inline constexpr int FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  int32_t lfHeight = 0;  // < 0: character height in pixels; > 0: cell height
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = FW_NORMAL;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = DEFAULT_CHARSET;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  wchar_t lfFaceName[LF_FACESIZE] = {};
};

// "Tahoma" (and an empty face) draws with the metric-compatible Tahoma of fonts-wine,
// "Arial" with Liberation Sans.
HFONT CreateFontIndirect(const LOGFONTW* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                 uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                 uint32_t pitchAndFamily, const wchar_t* face);

inline constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2,
                          DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
                          DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                          DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
                          DT_END_ELLIPSIS = 0x8000;
// Draws `count` characters of `text` (-1: up to its terminating zero) in `rect`, clipped to
// it unless DT_NOCLIP. Answers the text's height, or with DT_VCENTER / DT_BOTTOM on a single
// line the distance from the rectangle's top to the text's bottom; 0 on failure. With
// DT_CALCRECT nothing is drawn and `rect` is set to the text's extent (its width bounded by
// the rectangle's when the text wraps or is cut with an ellipsis). Without DT_NOPREFIX, "&x"
// underlines x and "&&" draws "&".
int DrawText(HDC dc, const wchar_t* text, int count, RECT* rect, uint32_t format);
// The width and height of one line of text in the context's font.
bool GetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size);

// --- Device-independent bitmaps ------------------------------------------------------------
inline constexpr uint32_t BI_RGB = 0, DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // > 0: bottom-up rows; < 0: top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 32;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the header's layout is fixed");

struct RGBQUAD {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Reads `lines` scan lines of `bitmap`, starting at scan line `start`, into `bits` as
// 32-bit pixels (blue, green, red, fourth byte) of biWidth pixels per row. Scan lines count
// from the bottom row when biHeight > 0, from the top when it is < 0. With `bits` null, fills
// in the header from the bitmap instead. Answers the number of lines copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
              BITMAPINFO* info, uint32_t usage);
// The reverse: writes the lines into the bitmap; answers the number written.
int SetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, const void* bits,
              const BITMAPINFO* info, uint32_t usage);
