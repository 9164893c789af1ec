// The sign of a shell prompt, a greater-than sign followed by an underscore,
// drawn as a 20 x 19 line figure in the widget's current text colour (so a
// dimmed or disabled parent dims it too).
#pragma once

#include <gtkmm.h>

namespace ostrel {

class ShellGlyph : public Gtk::DrawingArea {
 public:
  static constexpr int kWidth = 20;
  static constexpr int kHeight = 19;

  ShellGlyph();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

// Strokes the figure into the 20 x 19 box at the origin of cr's user space
// with the current source.
void paintShellGlyph(const Cairo::RefPtr<Cairo::Context>& cr);

}  // namespace ostrel
