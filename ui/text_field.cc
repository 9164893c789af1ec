#include "ui/text_field.h"

namespace ostrel {

namespace {

constexpr int kLabelRise = 8;    // the outline sits this far below the label's top
constexpr int kRestingTop = 24;  // the label centred in the 52 high entry
constexpr int kTextInset = 15;   // the entry's border and padding: where its text starts

void footnote(Gtk::Label& label, const char* styleClass) {
  label.get_style_context()->add_class(styleClass);
  label.set_halign(Gtk::ALIGN_START);
  label.set_xalign(0);
  label.set_no_show_all(true);
}

}  // namespace

FieldView::FieldView(const FieldSpec& spec) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), spec_(spec) {
  get_style_context()->add_class("field");
  entry_.set_text(spec.initial);
  entry_.set_visibility(!spec.obscure);
  entry_.set_input_purpose(spec.obscure ? Gtk::INPUT_PURPOSE_PASSWORD : Gtk::INPUT_PURPOSE_FREE_FORM);
  entry_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
  entry_.set_margin_top(kLabelRise);
  entry_.set_hexpand(true);
  label_.set_text(spec.label);
  // The label is drawn over the entry, not beside it: it names the entry
  // for screen readers all the same.
  labelField(label_, entry_);
  label_.get_style_context()->add_class("field-label");
  label_.set_halign(Gtk::ALIGN_START);
  label_.set_valign(Gtk::ALIGN_START);
  label_.set_margin_start(10);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  // GTK hides an entry's placeholder while it has the focus, which the
  // first field always has: the hint is a label of its own over the text
  // area, passing clicks through to the entry and never focused.
  hint_.set_text(spec.hint.value_or(""));
  hint_.get_style_context()->add_class("field-hint");
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_CENTER);
  hint_.set_margin_top(kLabelRise);
  hint_.set_margin_start(kTextInset);
  hint_.set_margin_end(kTextInset);
  hint_.set_ellipsize(Pango::ELLIPSIZE_END);
  hint_.set_can_focus(false);
  hint_.set_no_show_all(true);
  overlay_.add(entry_);
  overlay_.add_overlay(hint_);
  overlay_.set_overlay_pass_through(hint_, true);
  overlay_.add_overlay(label_);
  overlay_.set_overlay_pass_through(label_, true);
  footnote(help_, "field-help");
  footnote(error_, "field-error");
  error_.set_text(kEnterAValue);
  pack_start(overlay_, Gtk::PACK_SHRINK);
  pack_start(help_, Gtk::PACK_SHRINK);
  pack_start(error_, Gtk::PACK_SHRINK);

  entry_.signal_changed().connect(sigc::mem_fun(*this, &FieldView::placeLabel));
  entry_.signal_focus_in_event().connect([this](GdkEventFocus*) {
    get_style_context()->add_class("focused");
    placeLabel();
    return false;
  });
  entry_.signal_focus_out_event().connect([this](GdkEventFocus*) {
    get_style_context()->remove_class("focused");
    placeLabel();
    return false;
  });
  placeLabel();
}

bool FieldView::validate() {
  const bool ok = spec_.optional || entry_.get_text_length() > 0;
  setError(ok ? std::nullopt : std::optional<std::string>(kEnterAValue));
  return ok;
}

void FieldView::setError(const std::optional<std::string>& text, int maxLines) {
  if (text) {
    error_.set_text(*text);
    // Wrapped up to maxLines, the rest cut with an ellipsis.
    error_.set_line_wrap(maxLines > 1);
    error_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    error_.set_lines(maxLines);
    error_.set_ellipsize(Pango::ELLIPSIZE_END);
    error_.set_visible(true);
    get_style_context()->add_class("has-error");
  } else {
    error_.set_visible(false);
    get_style_context()->remove_class("has-error");
  }
  placeFootnote();
}

std::optional<std::string> FieldView::error() const {
  if (!error_.get_visible()) return std::nullopt;
  return error_.get_text().raw();
}

void FieldView::setHelp(const std::string& text) {
  help_.set_text(text);
  placeFootnote();
}

void FieldView::setHint(const std::string& hint) {
  spec_.hint = hint;
  hint_.set_text(hint);
  placeLabel();
}

void FieldView::setReadOnly(bool readOnly) {
  entry_.set_editable(!readOnly);
  if (readOnly) {
    get_style_context()->add_class("read-only");
  } else {
    get_style_context()->remove_class("read-only");
  }
}

void FieldView::placeLabel() {
  const bool empty = entry_.get_text_length() == 0;
  // A resting label would cover the hint: with a hint it always floats.
  const bool floating = entry_.has_focus() || !empty || spec_.hint;
  auto style = label_.get_style_context();
  if (floating) {
    style->add_class("floating");
    label_.set_margin_top(0);
  } else {
    style->remove_class("floating");
    label_.set_margin_top(kRestingTop);
  }
  hint_.set_visible(spec_.hint && empty);
}

void FieldView::placeFootnote() { help_.set_visible(!help_.get_text().empty() && !error_.get_visible()); }

}  // namespace ostrel
