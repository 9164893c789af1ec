// One outlined text field: the label rests inside the entry while it is
// empty and unfocused and floats on its outline otherwise; the hint shows in
// it while it is empty (focused or not); under it one line of help text or,
// in its place, an error. The form dialog and the host form use it. Main
// thread only.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>

#include "ui/common.h"

namespace ostrel {

class FieldView : public Gtk::Box {
 public:
  explicit FieldView(const FieldSpec& spec);

  Gtk::Entry& entry() { return entry_; }

  // Shows "Enter a value" when the field is required and empty, or clears
  // the error; true when the field passes.
  bool validate();

  // The error under the field (in place of the help text), wrapped to at
  // most maxLines; nothing clears it.
  void setError(const std::optional<std::string>& text, int maxLines = 1);
  std::optional<std::string> error() const;
  // The help text under the field while it shows no error; "" for none.
  void setHelp(const std::string& text);
  void setHint(const std::string& hint);
  // Read-only: the text can be selected and copied, not changed.
  void setReadOnly(bool readOnly);

 private:
  void placeLabel();
  void placeFootnote();

  FieldSpec spec_;
  Gtk::Overlay overlay_;
  Gtk::Entry entry_;
  Gtk::Label hint_;
  Gtk::Label label_;
  Gtk::Label help_;
  Gtk::Label error_;
};

}  // namespace ostrel
