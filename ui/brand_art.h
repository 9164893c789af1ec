// The brand marks drawn from their vector paths: the symbol (tile and
// monogram), the wordmark (the product name) and their lockup, each scaled
// from its design box to the width a caller asks for; and the decorative
// backdrop of the About page.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

enum class BrandPart { symbol, wordmark, lockup };

struct DesignSize {
  double width;
  double height;
};
// symbol 553 x 527, wordmark 1310 x 431, lockup 1910 x 528.
DesignSize designSize(BrandPart part);
// The height of a part drawn at width (width / aspect ratio).
double brandHeight(BrandPart part, double width);

// Paints part at width with its top-left corner at cr's origin.
void paintBrand(const Cairo::RefPtr<Cairo::Context>& cr, BrandPart part, double width);

// A brand mark as a view of the given width and the derived height. With a
// label it is one image for accessibility; without one it is hidden from it.
class BrandArt : public Gtk::DrawingArea {
 public:
  BrandArt(BrandPart part, double width, std::optional<std::string> label = std::nullopt);

  BrandPart part() const { return part_; }
  double width() const { return width_; }
  double height() const { return brandHeight(part_, width_); }
  // Repaints only when the part changes.
  void setPart(BrandPart part);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  BrandPart part_;
  double width_;
};

// The lockup labelled "Ostrel".
class Brand : public BrandArt {
 public:
  explicit Brand(double width) : BrandArt(BrandPart::lockup, width, std::string("Ostrel")) {}
};

// One dot of the backdrop's field: its centre and opacity.
struct BackdropDot {
  double x;
  double y;
  double opacity;
};
// The dots drawn on a w x h backdrop, row by row from the top-left.
std::vector<BackdropDot> backdropDots(double w, double h);
// Paints the backdrop (dot field and the stroked outline glyphs), clipped to
// the w x h box at cr's origin.
void paintBrandBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h);

// The backdrop as a view that fills whatever size it gets; put it behind
// content in a Gtk::Overlay. It never asks to be repainted.
class BrandBackdrop : public Gtk::DrawingArea {
 public:
  BrandBackdrop();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace ostrel
