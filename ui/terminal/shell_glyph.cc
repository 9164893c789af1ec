/*
 * Draws the prompt figure centred in its widget: on_draw sets the style's colour and shifts the
 * origin, and paintShellGlyph then strokes two open lines with whatever colour and origin it
 * finds.
 */
#include "ui/terminal/shell_glyph.h"

namespace ostrel {

void paintShellGlyph(const Cairo::RefPtr<Cairo::Context>& cr) {
  cr->save();
  cr->set_line_width(1.65);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->move_to(2, 3);
  cr->line_to(8, 9);
  cr->line_to(2, 15);
  cr->move_to(10, 16);
  cr->line_to(18, 16);
  cr->stroke();
  cr->restore();
}

ShellGlyph::ShellGlyph() {
  set_size_request(kWidth, kHeight);
  set_valign(Gtk::ALIGN_CENTER);
  get_style_context()->add_class("glyph");
}

bool ShellGlyph::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto style = get_style_context();
  const Gdk::RGBA color = style->get_color(style->get_state());
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), color.get_alpha());
  // Dividing by 2.0 keeps half pixels: an allocation 25 wide shifts the figure by 2.5.
  cr->translate((get_allocated_width() - kWidth) / 2.0, (get_allocated_height() - kHeight) / 2.0);
  paintShellGlyph(cr);
  return true;
}

}  // namespace ostrel
