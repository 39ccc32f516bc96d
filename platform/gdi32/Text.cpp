// Fonts and text: the font configuration, each thread's Pango state, the way a LOGFONT
// becomes a Pango font description, DrawText's formats and text measuring.
#include "platform/gdi32/Text.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi32/DeviceContext.h"
#include "platform/kernel/Text.h"

namespace zuv::gdi {

namespace {

// --- Font configuration -------------------------------------------------------------------
constexpr const char* kWineTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                            "/usr/share/wine/fonts/tahomabd.ttf"};

// True when the configuration lists at least one font whose family matches `family`.
bool HasFamily(FcConfig* config, const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// The process's font configuration: the system's, plus the wine Tahoma when the system
// has no Tahoma of its own. Kept for the life of the process.
FcConfig* FontConfig() {
  // Built on the first call through a function-local static, which the language initialises once
  // even when several threads call at the same time.
  static FcConfig* config = [] {
    FcConfig* made = FcInitLoadConfigAndFonts();
    if (!HasFamily(made, "Tahoma")) {
      for (const char* file : kWineTahomaFiles) {
        // Adds the files as application fonts of this configuration only.
        FcConfigAppFontAddFile(made, reinterpret_cast<const FcChar8*>(file));
      }
    }
    return made;
  }();
  return config;
}

// One per thread: Pango's font maps are not to be shared between threads.
class PangoState {
 public:
  PangoState() {
    // A FreeType-backed cairo font map is a fontconfig font map, which is what lets the shared
    // configuration be set on it.
    map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_), FontConfig());
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map_), 96.0);
    context_ = pango_font_map_create_context(map_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // Glyph positions are rounded to whole pixels, which together with hinted metrics keeps widths
    // integral and repeatable.
    pango_context_set_round_glyph_positions(context_, TRUE);
  }
  ~PangoState() {
    g_object_unref(context_);
    g_object_unref(map_);
  }
  PangoState(const PangoState&) = delete;
  PangoState& operator=(const PangoState&) = delete;
  PangoContext* context() { return context_; }

 private:
  PangoFontMap* map_;
  PangoContext* context_;
};

PangoContext* ThreadContext() {
  // Made on the first call in each thread and destroyed when that thread ends, so a context never
  // crosses threads.
  thread_local PangoState state;
  return state.context();
}

// --- Fonts ------------------------------------------------------------------------------
constexpr int kDefaultCharHeight = 11;

struct FontDescription {
  PangoFontDescription* desc = pango_font_description_new();
  ~FontDescription() { pango_font_description_free(desc); }
};

// Reads up to LF_FACESIZE characters or to the first null, compared lower-cased; an empty name and
// the dialog and sans-serif aliases all become Tahoma.
std::string FamilyFor(const wchar_t* face) {
  std::wstring name;
  for (int i = 0; i < LF_FACESIZE && face[i]; ++i)
    name += static_cast<wchar_t>(std::towlower(face[i]));
  if (name.empty() || name == L"tahoma" || name == L"ms shell dlg" || name == L"ms shell dlg 2" ||
      name == L"ms sans serif") {
    return "Tahoma";
  }
  if (name == L"arial") return "Liberation Sans";
  std::string utf8;
  // Any other name passes through as it is, with each non-ASCII character replaced by '?'.
  for (int i = 0; i < LF_FACESIZE && face[i]; ++i)
    utf8 += static_cast<char>(face[i] < 0x80 ? face[i] : '?');
  return utf8;
}

// Character height in pixels: a negative height is one; a positive one is the cell height
// (ascent + descent), scaled down by the face's own proportion.
double CharHeight(PangoFontDescription* desc, int32_t height) {
  if (height < 0) return -static_cast<double>(height);
  if (height == 0) return kDefaultCharHeight;
  constexpr int kProbe = 1000;
  // Measures the face at 1000 pixels to learn how its ascent plus descent compares to its
  // character height; the description must already carry family, weight and style.
  pango_font_description_set_absolute_size(desc, kProbe * PANGO_SCALE);
  PangoFontMetrics* metrics = pango_context_get_metrics(ThreadContext(), desc, nullptr);
  int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
  pango_font_metrics_unref(metrics);
  if (cell <= 0) return height;
  // Both sides are in Pango units, so the ratio needs no conversion: height 15 with a cell of 1200
  // pixels at the probe gives 15 × 1000 / 1200 = 12.5 pixels.
  return static_cast<double>(height) * kProbe * PANGO_SCALE / cell;
}

void Describe(const LOGFONTW& font, FontDescription& out) {
  pango_font_description_set_family(out.desc, FamilyFor(font.lfFaceName).c_str());
  // FW_DONTCARE becomes normal; other weights are held to Pango's 100 to 1000 range, whose numbers
  // Pango's weight scale shares.
  int weight = font.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp(font.lfWeight, 100, 1000);
  pango_font_description_set_weight(out.desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(out.desc,
                                   font.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Must come after family, weight and style, because CharHeight measures with this same
  // description and leaves its probe size on it, which the next line replaces.
  double size = CharHeight(out.desc, font.lfHeight);
  pango_font_description_set_absolute_size(out.desc, size * PANGO_SCALE);
}

// --- Text runs ----------------------------------------------------------------------------
// The text as UTF-8, with "&" prefixes resolved into underlined byte ranges.
struct TextRun {
  std::string utf8;
  std::vector<std::pair<unsigned, unsigned>> underlined;
};


// A negative count means the text is null-terminated. With prefixes on, "&x" underlines x, "&&"
// gives one "&", and a lone "&" at the end is kept; ranges are UTF-8 byte offsets, as Pango
// attributes expect.
TextRun MakeRun(const wchar_t* text, int count, bool prefixes) {
  TextRun run;
  size_t length = count < 0 ? std::wcslen(text) : static_cast<size_t>(count);
  for (size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (prefixes && c == U'&' && i + 1 < length) {
      c = static_cast<char32_t>(text[++i]);
      if (c != U'&') {
        unsigned start = static_cast<unsigned>(run.utf8.size());
        zuv::platform::AppendUtf8(c, run.utf8);
        run.underlined.emplace_back(start, static_cast<unsigned>(run.utf8.size()));
        continue;
      }
    }
    zuv::platform::AppendUtf8(c, run.utf8);
  }
  return run;
}

struct Layout {
  PangoLayout* layout;
  // Owns one layout reference; copying is deleted so it is released exactly once.
  explicit Layout(PangoContext* context) : layout(pango_layout_new(context)) {}
  ~Layout() { g_object_unref(layout); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
};

// A layout of the run in the font, ligatures off.
void FillLayout(PangoLayout* layout, const LOGFONTW& font, const TextRun& run) {
  FontDescription description;
  Describe(font, description);
  pango_layout_set_font_description(layout, description.desc);
  pango_layout_set_text(layout, run.utf8.data(), static_cast<int>(run.utf8.size()));
  PangoAttrList* attributes = pango_attr_list_new();
  // Standard, contextual and discretionary ligatures are switched off so each character keeps its
  // own glyph.
  pango_attr_list_insert(attributes, pango_attr_font_features_new("liga=0, clig=0, dlig=0"));
  if (font.lfUnderline)
    pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (font.lfStrikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
  // Each "&" prefix range from MakeRun becomes its own underline over exactly those bytes.
  for (auto [start, end] : run.underlined) {
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = start;
    underline->end_index = end;
    pango_attr_list_insert(attributes, underline);
  }
  pango_layout_set_attributes(layout, attributes);
  // The layout holds its own reference to the list, so this one is dropped.
  pango_attr_list_unref(attributes);
}

PangoAlignment AlignmentFor(uint32_t format) {
  // Centre wins when both centre and right are asked for; otherwise left.
  if (format & DT_CENTER) return PANGO_ALIGN_CENTER;
  if (format & DT_RIGHT) return PANGO_ALIGN_RIGHT;
  return PANGO_ALIGN_LEFT;
}

}  // namespace

// Resolves the handle's LOGFONT exactly as drawing does and loads it in this thread's context. It
// succeeds only when the loaded font is fontconfig-backed and reports a family; the file is filled
// in only when the pattern has one.
bool DescribeFontFace(HFONT font, std::string& family, std::string& file) {
  auto object = FindObjectOf<FontObject>(font, ObjectKind::Font);
  if (!object) return false;
  FontDescription description;
  Describe(object->logFont, description);
  PangoFont* loaded = pango_context_load_font(ThreadContext(), description.desc);
  if (!loaded) return false;
  bool ok = false;
  if (PANGO_IS_FC_FONT(loaded)) {
    FcPattern* pattern = PANGO_FC_FONT(loaded)->font_pattern;
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &value) == FcResultMatch) {
      family = reinterpret_cast<const char*>(value);
      ok = true;
    }
    if (FcPatternGetString(pattern, FC_FILE, 0, &value) == FcResultMatch) {
      file = reinterpret_cast<const char*>(value);
    }
  }
  g_object_unref(loaded);
  return ok;
}

}  // namespace zuv::gdi

using namespace zuv::gdi;

// Answers the height drawn, or with DT_CALCRECT the measured height with the measured size written
// back into rect; 0 for an unknown DC, null text or rect, or empty text.
int DrawText(HDC dc, const wchar_t* text, int count, RECT* rect, uint32_t format) {
  DeviceContext* context = FindDC(dc);
  if (!context || !text || !rect) return 0;
  TextRun run = MakeRun(text, count, !(format & DT_NOPREFIX));
  if (run.utf8.empty()) {
    // Empty text with DT_CALCRECT shrinks the rect to its top-left corner.
    if (format & DT_CALCRECT) rect->right = rect->left, rect->bottom = rect->top;
    return 0;
  }
  Layout layout(ThreadContext());
  PangoLayout* l = layout.layout;
  FillLayout(l, context->font().logFont, run);

  int width = rect->right - rect->left;
  int height = rect->bottom - rect->top;
  bool single = format & DT_SINGLELINE;
  bool wrap = (format & DT_WORDBREAK) && !single;
  bool ellipsis = format & DT_END_ELLIPSIS;
  if (single) pango_layout_set_single_paragraph_mode(l, TRUE);
  pango_layout_set_alignment(l, AlignmentFor(format));
  // Pango gets a width only for wrapping or ellipsis, and only when the rect has some width;
  // otherwise the layout stays unbounded and horizontal alignment is done by hand below.
  bool bounded = (wrap || ellipsis) && width > 0;
  if (bounded) {
    pango_layout_set_width(l, width * PANGO_SCALE);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD);
    if (ellipsis) {
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
      // Wrapped text is cut at the last line that fits; other text keeps to one line per
      // paragraph.
      pango_layout_set_height(l, wrap ? std::max(height, 1) * PANGO_SCALE : -1);
    }
  }
  PangoRectangle logical;
  // Logical extents include line spacing and may start away from the origin, which is why
  // logical.x and logical.y are used below.
  pango_layout_get_pixel_extents(l, nullptr, &logical);

  if (format & DT_CALCRECT) {
    rect->right = rect->left + logical.width;
    rect->bottom = rect->top + logical.height;
    return logical.height;
  }

  int x = rect->left;
  // Unbounded text is aligned by offsetting x: a 40-pixel run in a 100-pixel rect with DT_CENTER
  // starts 30 pixels in, then x moves back by logical.x so the logical box begins there.
  if (!bounded) {
    if (format & DT_CENTER) {
      x += (width - logical.width) / 2;
    } else if (format & DT_RIGHT) {
      x += width - logical.width;
    }
    x -= logical.x;
  }
  int y = rect->top;
  if (single && (format & DT_VCENTER)) {
    y += (height - logical.height) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect->bottom - logical.height;
  }

  cairo_t* cr = context->cairo();
  // save and restore keep the clip and source colour from reaching later drawing on this DC.
  cairo_save(cr);
  if (!(format & DT_NOCLIP)) {
    cairo_rectangle(cr, rect->left, rect->top, width, height);
    cairo_clip(cr);
  }
  // In opaque mode the background colour fills the text's logical box before the text is drawn
  // over it.
  if (context->bkMode == OPAQUE) {
    COLORREF bk = context->bkColor;
    cairo_set_source_rgb(cr, GetRValue(bk) / 255.0, GetGValue(bk) / 255.0, GetBValue(bk) / 255.0);
    cairo_rectangle(cr, x + logical.x, y + logical.y, logical.width, logical.height);
    cairo_fill(cr);
  }
  COLORREF fg = context->textColor;
  cairo_set_source_rgb(cr, GetRValue(fg) / 255.0, GetGValue(fg) / 255.0, GetBValue(fg) / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l);
  cairo_restore(cr);
  // For a vertically placed single line the answer counts from the rect's top to the bottom of the
  // text: a top offset of 10 plus height 15 gives 25.
  if (single && (format & (DT_VCENTER | DT_BOTTOM))) return y - rect->top + logical.height;
  return logical.height;
}

// Measures as DrawText does, in the DC's font on one line but without prefix handling; a negative
// count is refused rather than read as null-terminated.
bool GetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size) {
  DeviceContext* context = FindDC(dc);
  if (!context || !text || !size || count < 0) return false;
  TextRun run = MakeRun(text, count, false);
  Layout layout(ThreadContext());
  FillLayout(layout.layout, context->font().logFont, run);
  pango_layout_set_single_paragraph_mode(layout.layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.layout, nullptr, &logical);
  size->cx = logical.width;
  size->cy = logical.height;
  return true;
}
