/*
 * Paints the brand mark and a decorative backdrop as Cairo vectors, so both stay sharp at any
 * size. paintBrand scales a part's design box to the wanted width and fills the tile, the word or
 * both; BrandArt centres that drawing in its allocation. BrandBackdrop stretches over its whole
 * allocation instead: backdropDots computes the fading dots, then paintBrandBackdrop draws them
 * and two outlined glyphs on top.
 */
#include "ui/brand_art.h"

#include <algorithm>
#include <cmath>

#include "ui/appearance.h"
#include "ui/brand_paths.h"

namespace ostrel {

namespace {

constexpr Argb kTileStops[] = {0xFFFC5124, 0xFFFC5426, 0xFFFB5225};
constexpr Argb kMonogram = 0xFF131D23;
constexpr Argb kWord = 0xFFF7F3EB;
// In design units, and tied to designSize: 600 + 1310 = 1910 and 97 + 431 = 528, the lockup's box.
constexpr double kWordOffsetX = 600;  // the name's place in the lockup
constexpr double kWordOffsetY = 97;

constexpr double kDotSpacing = 11;
constexpr double kDotRadius = 0.65;
constexpr double kDotOpacity = 0.68;
constexpr Argb kGlyphStroke = 0xFF414549;

void fillTile(const Cairo::RefPtr<Cairo::Context>& cr) {
  const DesignSize box = designSize(BrandPart::symbol);
  auto gradient = Cairo::LinearGradient::create(0, 0, box.width, box.height);
  for (int i = 0; i < 3; ++i) {
    const Argb c = kTileStops[i];
    // The stops fall at 0, 0.5 and 1 along the diagonal of the symbol's box.
    gradient->add_color_stop_rgb(i / 2.0, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  }
  gradient->set_extend(Cairo::EXTEND_PAD);
  cr->begin_new_path();
  brandTile().append(cr);
  cr->set_source(gradient);
  cr->fill();
  cr->begin_new_path();
  brandDigits().append(cr);
  setSourceArgb(cr, kMonogram);
  cr->fill();
}

void fillWord(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->begin_new_path();
  brandWord().append(cr);
  setSourceArgb(cr, kWord);
  cr->fill();
}

// The backdrop's glyph: the monogram's "O" as one outline 73 wide and 100
// high, its upper corners rounded by two quadratic curves and its lower
// corners cut straight like the octagon's.
void appendGlyph(const Cairo::RefPtr<Cairo::Context>& cr) {
  double x0 = 0, y0 = 0;
  // Cairo only has cubics: raise each quadratic to the equivalent cubic.
  const auto quadTo = [&](double cx, double cy, double x, double y) {
    cr->get_current_point(x0, y0);
    // Each cubic control point lies two thirds of the way from an end point to the quadratic's
    // control. The first corner, (0, 26) to (26, 0) around (0, 0), gets about (0, 8.67) and (8.67,
    // 0).
    cr->curve_to(x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                 y + 2.0 / 3.0 * (cy - y), x, y);
  };
  cr->move_to(0, 78);
  cr->line_to(0, 26);
  quadTo(0, 0, 26, 0);
  cr->line_to(47, 0);
  quadTo(73, 0, 73, 26);
  cr->line_to(73, 78);
  cr->line_to(51, 100);
  cr->line_to(22, 100);
  cr->close_path();
}

}  // namespace

DesignSize designSize(BrandPart part) {
  switch (part) {
    case BrandPart::symbol: return {553, 527};
    case BrandPart::wordmark: return {1310, 431};
    case BrandPart::lockup: break;
  }
  return {1910, 528};
}

double brandHeight(BrandPart part, double width) {
  const DesignSize box = designSize(part);
  return width / (box.width / box.height);
}

void paintBrand(const Cairo::RefPtr<Cairo::Context>& cr, BrandPart part, double width) {
  const double scale = width / designSize(part).width;
  cr->save();
  cr->scale(scale, scale);
  // Even-odd filling leaves areas enclosed twice open, whichever way the outlines run; restore()
  // gives the caller's rule and scale back.
  cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
  if (part != BrandPart::wordmark) fillTile(cr);
  if (part != BrandPart::symbol) {
    // Comes after the scaling, so the offset shrinks with the art: at width 955 the scale is 0.5
    // and the word starts at (300, 48.5). A wordmark on its own stays at the origin.
    if (part == BrandPart::lockup) cr->translate(kWordOffsetX, kWordOffsetY);
    fillWord(cr);
  }
  cr->restore();
}

BrandArt::BrandArt(BrandPart part, double width, std::optional<std::string> label) : part_(part), width_(width) {
  // The height is rounded up so that a fractional last row still has room.
  set_size_request(static_cast<int>(std::lround(width)), static_cast<int>(std::ceil(height())));
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  auto accessible = get_accessible();
  if (label) {
    accessible->set_role(Atk::ROLE_IMAGE);
    accessible->set_name(*label);
  } else {
    // ATK has no "hidden": a redundant object is one assistive tools skip.
    accessible->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  }
}

void BrandArt::setPart(BrandPart part) {
  if (part == part_) return;
  part_ = part;
  // Parts differ in proportions, so the same width needs a new height. The accessible role and
  // name stay as the constructor set them.
  set_size_request(static_cast<int>(std::lround(width_)), static_cast<int>(std::ceil(height())));
  queue_draw();
}

bool BrandArt::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Centred in whatever the parent allocates beyond the requested box.
  const double x = std::floor((get_allocated_width() - width_) / 2);
  const double y = std::floor((get_allocated_height() - height()) / 2);
  // An allocation smaller than the art gives a negative offset; clamping it to 0 keeps the top
  // left corner visible.
  cr->translate(std::max(0.0, x), std::max(0.0, y));
  paintBrand(cr, part_, width_);
  return true;
}

std::vector<BackdropDot> backdropDots(double w, double h) {
  std::vector<BackdropDot> dots;
  if (w <= 0 || h <= 0) return dots;
  for (double y = 0; y < h; y += kDotSpacing) {
    for (double x = 0; x < w; x += kDotSpacing) {
      // p is 1 at the top left corner and reaches 0 on the line from 0.53 w along the top to 0.48
      // h down the side; q does the same from the bottom right. In a 100 by 100 area the dot for x
      // = y = 22 has p of about 0.127, a negative q, and so an opacity near 0.086.
      const double p = 1 - x / (0.53 * w) - y / (0.48 * h);
      const double q = 1 - (w - x) / (0.39 * w) - (h - y) / (0.43 * h);
      const double v = std::clamp(std::max(p, q), 0.0, 1.0);
      if (v > 0) dots.push_back({x + 3, y + 2, kDotOpacity * v});
    }
  }
  return dots;
}

void paintBrandBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  cr->save();
  cr->rectangle(0, 0, w, h);
  // Dots are shifted by (3, 2) from their grid point and can land past the right or bottom edge.
  cr->clip();
  for (const BackdropDot& dot : backdropDots(w, h)) {
    cr->begin_new_path();
    cr->arc(dot.x, dot.y, kDotRadius, 0, 2 * M_PI);
    setSourceArgb(cr, palette::kAccent, dot.opacity);
    cr->fill();
  }
  cr->translate(0.59 * w, 0.125 * h);
  // The glyph's 100 units become 0.48 h, in both directions, so it keeps its shape. For h = 500
  // the scale is 2.4 and the 0.95 line comes out 2.28 wide.
  const double scale = 0.48 * h / 100;
  cr->scale(scale, scale);
  cr->set_line_width(0.95);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  setSourceArgb(cr, kGlyphStroke);
  for (int copy = 0; copy < 2; ++copy) {
    cr->begin_new_path();
    appendGlyph(cr);
    cr->stroke();
    // The outline is 73 wide, so a step of 75 leaves 2 units between the copies.
    cr->translate(75, 0);
  }
  cr->restore();
}

BrandBackdrop::BrandBackdrop() { get_accessible()->set_role(Atk::ROLE_REDUNDANT_OBJECT); }

bool BrandBackdrop::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintBrandBackdrop(cr, get_allocated_width(), get_allocated_height());
  return true;
}

}  // namespace ostrel
