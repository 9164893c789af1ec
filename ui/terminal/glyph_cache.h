// The glyphs of terminal cells: each code point and each grapheme cluster
// resolved through Pango once per font variant and then drawn straight from
// its cairo font, and the boxes standing for glyphs no font has.
#pragma once

#include <cairomm/cairomm.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

// Sets `text` as the layout's text, in UTF-8.
void setLayoutText(PangoLayout* layout, std::u32string_view text);

// Shaping every run through a layout on every frame was most of a repaint.
// A cell holds one code point from one font, so each (font variant, code
// point) is resolved through Pango once (fallback fonts included), placed on
// the cells the code point owns, and then drawn straight from its cairo font.
struct Glyph {
  cairo_scaled_font_t* font = nullptr;  // none: missing, or set through a layout
  unsigned long index = 0;
  double advance = 0;     // pixels, at the font's own size
  double dx = 0, dy = 0;  // origin from the cells' left edge and the baseline
  bool shrunk = false;    // wider than its cells: drawn smaller, clipped to them
  bool missing = false;   // no font has it: drawn as a box with its code in hex
  bool emoji = false;     // from the emoji font
  bool known = false;
};

// A grapheme cluster (a character with combining marks, an emoji sequence, a
// flag) shaped as a whole through Pango, so that the font's ligature draws a
// family as one glyph and marks sit on their base: the glyphs of each font
// it came from, placed from the cells' left edge and the baseline.
struct ClusterGlyphs {
  struct FontRelease {
    void operator()(cairo_scaled_font_t* font) const { cairo_scaled_font_destroy(font); }
  };
  struct Run {
    cairo_scaled_font_t* font;
    std::vector<cairo_glyph_t> glyphs;
  };
  std::vector<Run> runs;
  std::vector<std::unique_ptr<cairo_scaled_font_t, FontRelease>> smaller;  // the fonts of a shrunk cluster
  bool shrunk = false;         // wider than its cells: drawn smaller, clipped to them
  bool throughLayout = false;  // a glyph is missing: set through the layout each time (boxes and all)
};

// A glyph drawn once into a picture of its cells: colour bitmaps (emoji) are
// decoded and scaled again on every draw where cairo keeps no image of them
// (on X it keeps only what it gave the server), tens of milliseconds a frame
// on a screen of emoji.
struct GlyphPicture {
  Cairo::RefPtr<Cairo::ImageSurface> image;
  double scale = 0;       // the device scale it was made for
  bool coloured = false;  // its own colours; else a mask for the text colour
};

// Digits 0-9A-F in one small font, for the boxes of missing glyphs.
struct HexDigits {
  cairo_scaled_font_t* font = nullptr;  // none: boxes without digits
  unsigned long glyphs[16] = {};
  double advance = 0, height = 0;  // pixels
};

// What a glyph cache resolves with; fixed for the cache's life, since a
// change of font or size makes a new cache.
struct GlyphSource {
  PangoLayout* layout;
  const PangoFontDescription* text[4];  // by variant
  const PangoFontDescription* emoji;
  double cellWidth;
};

class GlyphCache {
 public:
  explicit GlyphCache(const GlyphSource& source) : source_(source) {}
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;
  ~GlyphCache();

  // The cache belonging to a Pango context, made from `source` on first
  // use; dropped by forget when the fonts change.
  static GlyphCache& of(PangoContext* context, const GlyphSource& source);
  static void forget(PangoContext* context) { g_object_set_data(G_OBJECT(context), kKey, nullptr); }

  // `cells`: how many cells the code point owns, always the same for one
  // code point.
  const Glyph& get(int variant, char32_t cp, int cells);

  // `text` (a cluster: a code point and the rest of its cluster) on
  // `cells` cells, shaped once per variant and text.
  const ClusterGlyphs& cluster(int variant, std::u32string_view text, int cells);

  // `glyph` (got for this variant and code point) in a picture `cells` wide
  // and `height` tall with its baseline at `baseline`.
  const GlyphPicture& picture(const Glyph& glyph, int variant, char32_t cp, int cells, double height, double baseline,
                              double scale);

  // The digits in `pixels` size of the regular text font.
  const HexDigits& hexDigits(double pixels);

 private:
  static constexpr const char* kKey = "ostrel-glyph-cache";
  static constexpr char32_t kDirect = 0x800;  // Latin, Greek, Cyrillic and more in a table
  // The table is made a page at a time: a shell's output mostly keeps to
  // one or two pages, and every view of every tab has a cache.
  static constexpr char32_t kPage = 0x80;
  static constexpr size_t kMaxClusters = 4096;

  ClusterGlyphs shapeCluster(int variant, std::u32string_view text, double room);
  Glyph resolve(char32_t cp, const PangoFontDescription* font);
  void place(Glyph& glyph, double room);

  GlyphSource source_;
  std::array<std::unique_ptr<Glyph[]>, kDirect / kPage> direct_[4];
  std::unordered_map<uint64_t, Glyph> other_;
  std::unordered_map<std::u32string, ClusterGlyphs> clusters_;
  std::u32string key_;                        // scratch for lookups
  std::vector<PangoFont*> fonts_;             // keep the scaled fonts alive
  std::vector<cairo_scaled_font_t*> scaled_;  // owned: the smaller fonts of shrunk glyphs
  std::unordered_map<uint64_t, GlyphPicture> pictures_;
  HexDigits hex_;
  bool hexKnown_ = false;
};

// A missing glyph's place in a row.
struct PlacedBox {
  char32_t codePoint;
  double x, width;  // of the cells it covers
};

// Missing glyphs as Pango shows them, a frame holding the code point in hex
// digits on two lines (when they fit), but a whole run in two calls rather
// than a dozen each. `scratch` is left empty.
void drawBoxes(cairo_t* cr, const std::vector<PlacedBox>& boxes, const HexDigits& hex, double top, double height,
               std::vector<cairo_glyph_t>& scratch);

// A shaped cluster in the box of its cells, its baseline at `baseline`;
// clipped to the box when shrunk. `scratch` is left empty.
void drawCluster(cairo_t* cr, const ClusterGlyphs& shaped, double x, double top, double width, double height,
                 double baseline, std::vector<cairo_glyph_t>& scratch);

}  // namespace ostrel
