#include "ui/common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "ui/appearance.h"

namespace ostrel {

namespace {

constexpr int kDialogWidth = 440;
constexpr int kDialogMargin = 24;
constexpr int kMaxBodyHeight = 520;

class ModalDialog;

// The dialogs open now, and the roots that a cover hides them on. Never
// destroyed: a dialog still open at exit must not be torn down after GTK.
struct DialogRegistry {
  std::vector<std::unique_ptr<ModalDialog>> open;
  std::vector<GtkWindow*> coveredRoots;
  Notifier focus;
};

DialogRegistry& registry() {
  static DialogRegistry* instance = new DialogRegistry();
  return *instance;
}

bool isCovered(Gtk::Window& root) {
  const auto& roots = registry().coveredRoots;
  return std::find(roots.begin(), roots.end(), root.gobj()) != roots.end();
}

// A modal dialog window over a parent window: the program's title bar, a
// scrolling body and a row of buttons. It closes once; the registry owns it
// and drops it from the main loop after it closed.
class ModalDialog : public Gtk::Dialog {
 public:
  ModalDialog(Gtk::Window& parent, const std::string& title)
      : Gtk::Dialog(title, parent, Gtk::DIALOG_MODAL | Gtk::DIALOG_USE_HEADER_BAR),
        parent_(&parent),
        root_(rootOf(parent)) {
    get_style_context()->add_class("ostrel-dialog");
    set_resizable(false);
    set_default_size(kDialogWidth, -1);
    set_skip_taskbar_hint(true);
    if (auto* header = get_header_bar()) header->set_show_close_button(false);

    // Children are all managed: the window tears them down in GTK's order.
    scroller_ = Gtk::manage(new Gtk::ScrolledWindow());
    scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // A scrolled window is a Tab stop of its own when nothing in it is: an
    // invisible one here, where the wheel and the scroll bar serve.
    scroller_->set_can_focus(false);
    maxBodyHeight_ = maxBodyHeight(parent);
    body_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
    body_->set_margin_start(kDialogMargin);
    body_->set_margin_end(kDialogMargin);
    body_->set_margin_top(16);
    body_->set_margin_bottom(8);
    scroller_->add(*body_);
    body_->signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
      if (allocation.get_width() == fittedWidth_) return;
      fittedWidth_ = allocation.get_width();
      // Not from inside the allocation; still before the frame is drawn.
      Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ModalDialog::fitBody), Glib::PRIORITY_HIGH_IDLE);
    });
    buttons_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    buttons_->set_halign(Gtk::ALIGN_END);
    buttons_->set_margin_start(kDialogMargin);
    buttons_->set_margin_end(kDialogMargin);
    buttons_->set_margin_top(12);
    buttons_->set_margin_bottom(20);
    get_content_area()->set_spacing(0);
    get_content_area()->pack_start(*scroller_, Gtk::PACK_EXPAND_WIDGET);
    get_content_area()->pack_start(*buttons_, Gtk::PACK_SHRINK);

    property_is_active().signal_changed().connect([] { registry().focus.notify(); });
    parentGone_ = g_signal_connect_swapped(parent.gobj(), "destroy", G_CALLBACK(+[](ModalDialog* self) {
                                             self->parentGone_ = 0;
                                             self->close(false);
                                           }),
                                           this);
  }

  ~ModalDialog() override {
    if (parentGone_ != 0 && parent_) g_signal_handler_disconnect(parent_->gobj(), parentGone_);
  }

  Gtk::Window& root() const { return *root_; }
  bool closed() const { return closed_; }

  // Shows the dialog unless its root is covered; then it waits for the cover
  // to lift.
  void open() {
    get_content_area()->show_all();
    fitBody();
    if (!isCovered(*root_)) present();
  }

  void setCovered(bool covered) {
    if (closed_) return;
    if (covered) {
      hide();
    } else {
      present();
    }
  }

 protected:
  // Completes the dialog's result; called exactly once.
  virtual void finish(bool accepted) = 0;

  Gtk::Box& body() { return *body_; }

  // The body's height at its width, up to a limit past which it scrolls. A
  // scrolled window asks its child for a height without telling it the
  // width, which undersizes wrapped text; so the body is measured here, at
  // first for the dialog's width, then again for the width it really got.
  void fitBody() {
    int minimum = 0, natural = 0;
    const int width = fittedWidth_ > 0 ? fittedWidth_ + 2 * kDialogMargin : kDialogWidth;
    body_->get_preferred_height_for_width(width, minimum, natural);
    scroller_->set_min_content_height(std::min(natural, maxBodyHeight_));
  }

  // "Cancel" and the filled action button.
  Gtk::Button& addButtons(const std::string& action) {
    cancel_ = Gtk::manage(new Gtk::Button("Cancel"));
    cancel_->get_style_context()->add_class("text");
    cancel_->signal_clicked().connect([this] { close(false); });
    auto* accept = Gtk::manage(new Gtk::Button(action));
    accept->get_style_context()->add_class("filled");
    buttons_->pack_start(*cancel_, Gtk::PACK_SHRINK);
    buttons_->pack_start(*accept, Gtk::PACK_SHRINK);
    return *accept;
  }

  Gtk::Button& cancelButton() { return *cancel_; }

  // The widget that has the keyboard focus when the dialog first shows.
  void focusFirst(Gtk::Widget& widget) { firstFocus_ = &widget; }

  void on_show() override {
    Gtk::Dialog::on_show();
    // Given to a hidden window, the focus is recorded without the chain of
    // containers above it, and the first Tab then starts over at the top
    // instead of moving on; given to the shown window, the chain is whole.
    if (firstFocus_) {
      firstFocus_->grab_focus();
      firstFocus_ = nullptr;
    }
  }

  void close(bool accepted) {
    if (closed_) return;
    closed_ = true;
    finish(accepted);
    hide();
    // Not from inside this dialog's own signal emission.
    Glib::signal_idle().connect_once([self = this] {
      auto& open = registry().open;
      std::erase_if(open, [self](const auto& dialog) { return dialog.get() == self; });
    });
  }

  void on_response(int) override { close(false); }

  // With a modal dialog up, GTK hands it the presses meant for other windows
  // of the program: a press outside the dialog dismisses it.
  bool on_button_press_event(GdkEventButton* event) override {
    const Glib::RefPtr<Gdk::Window> own = get_window();
    if (event->window && own && gdk_window_get_toplevel(event->window) != own->gobj()) {
      close(false);
      return true;
    }
    return Gtk::Dialog::on_button_press_event(event);
  }

 private:
  static Gtk::Window* rootOf(Gtk::Window& parent) {
    for (const auto& dialog : registry().open) {
      if (dialog.get() == &parent) return dialog->root_;
    }
    return &parent;
  }

  static int maxBodyHeight(Gtk::Window& parent) {
    const int height = parent.get_allocated_height();
    return height > 300 ? std::min(kMaxBodyHeight, height - 200) : kMaxBodyHeight;
  }

  Gtk::Window* parent_;
  Gtk::Window* root_;
  gulong parentGone_ = 0;
  bool closed_ = false;
  Gtk::ScrolledWindow* scroller_;
  int maxBodyHeight_;
  int fittedWidth_ = 0;
  Gtk::Box* body_;
  Gtk::Box* buttons_;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Widget* firstFocus_ = nullptr;
};

template <class Dialog, class... Args>
Dialog& openDialog(Args&&... args) {
  auto dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
  Dialog& shown = *dialog;
  registry().open.push_back(std::move(dialog));
  shown.open();
  return shown;
}

// One text field of the form dialog: an outlined entry whose label rests
// inside it while it is empty and unfocused and floats on its outline
// otherwise, the hint shown in it while it is empty, and the error line
// under it.
class FieldView : public Gtk::Box {
 public:
  explicit FieldView(const FieldSpec& spec) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), spec_(spec) {
    get_style_context()->add_class("field");
    entry_.set_text(spec.initial);
    entry_.set_visibility(!spec.obscure);
    entry_.set_input_purpose(spec.obscure ? Gtk::INPUT_PURPOSE_PASSWORD : Gtk::INPUT_PURPOSE_FREE_FORM);
    entry_.set_input_hints(Gtk::INPUT_HINT_NO_SPELLCHECK | Gtk::INPUT_HINT_NO_EMOJI);
    entry_.set_margin_top(kLabelRise);
    entry_.set_hexpand(true);
    label_.set_text(spec.label);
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
    error_.set_text(kEnterAValue);
    error_.get_style_context()->add_class("field-error");
    error_.set_halign(Gtk::ALIGN_START);
    error_.set_no_show_all(true);
    pack_start(overlay_, Gtk::PACK_SHRINK);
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

  Gtk::Entry& entry() { return entry_; }

  // Shows or clears the error; true when the field passes.
  bool validate() {
    const bool ok = spec_.optional || !entry_.get_text().empty();
    error_.set_visible(!ok);
    if (ok) {
      get_style_context()->remove_class("has-error");
    } else {
      get_style_context()->add_class("has-error");
    }
    return ok;
  }

 private:
  static constexpr int kLabelRise = 8;    // the outline sits this far below the label's top
  static constexpr int kRestingTop = 24;  // the label centred in the 52 high entry
  static constexpr int kTextInset = 15;   // the entry's border and padding: where its text starts

  void placeLabel() {
    const bool empty = entry_.get_text().empty();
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

  FieldSpec spec_;
  Gtk::Overlay overlay_;
  Gtk::Entry entry_;
  Gtk::Label hint_;
  Gtk::Label label_;
  Gtk::Label error_;
};

Gtk::Label& paragraph(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_max_width_chars(48);
  label->get_style_context()->add_class(styleClass);
  return *label;
}

class FieldsDialog : public ModalDialog {
 public:
  FieldsDialog(Gtk::Window& parent, const std::string& title, const std::vector<FieldSpec>& specs,
               const std::string& action, const std::optional<std::string>& note,
               const std::optional<std::string>& checkLabel)
      : ModalDialog(parent, title) {
    if (note) body().pack_start(paragraph(*note, "dialog-note"), Gtk::PACK_SHRINK);
    for (const FieldSpec& spec : specs) {
      auto* field = Gtk::manage(new FieldView(spec));
      fields_.push_back(field);
      body().pack_start(*field, Gtk::PACK_SHRINK);
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      fields_[i]->entry().signal_activate().connect([this, i] {
        if (i + 1 < fields_.size()) {
          fields_[i + 1]->entry().grab_focus();
        } else {
          submit();
        }
      });
    }
    if (checkLabel) {
      check_ = Gtk::manage(new Gtk::CheckButton(*checkLabel));
      check_->set_active(false);
      check_->set_halign(Gtk::ALIGN_START);  // its focus ring hugs the box and the label
      body().pack_start(*check_, Gtk::PACK_SHRINK);
    }
    addButtons(action).signal_clicked().connect(sigc::mem_fun(*this, &FieldsDialog::submit));
    if (!fields_.empty()) focusFirst(fields_.front()->entry());
  }

  ~FieldsDialog() override {
    if (!done_.completed()) done_.complete(std::nullopt);
  }

  Task<std::optional<Answers>> result() const { return done_.task(); }

 private:
  void submit() {
    bool ok = true;
    for (FieldView* field : fields_) ok = field->validate() && ok;
    if (ok) {
      close(true);
    } else {
      fitBody();  // room for the error lines
    }
  }

  void finish(bool accepted) override {
    if (!accepted) {
      done_.complete(std::nullopt);
    } else {
      Answers answers;
      for (FieldView* field : fields_) answers.values.emplace_back(field->entry().get_text().raw());
      answers.checked = check_ && check_->get_active();
      done_.complete(std::move(answers));
    }
    // GTK wipes an entry's memory when its text is deleted.
    for (FieldView* field : fields_) field->entry().set_text("");
  }

  std::vector<FieldView*> fields_;
  Gtk::CheckButton* check_ = nullptr;
  Completer<std::optional<Answers>> done_;
};

class ConfirmDialog : public ModalDialog {
 public:
  ConfirmDialog(Gtk::Window& parent, const std::string& title, Gtk::Widget& content, const std::string& action)
      : ModalDialog(parent, title) {
    body().pack_start(content, Gtk::PACK_SHRINK);
    Gtk::Button& accept = addButtons(action);
    accept.signal_clicked().connect([this] { close(true); });
    // Every question asked here gives something up (trusting a key,
    // removing, closing, sending): Enter, pressed by habit, must not answer
    // yes, so the focus starts on "Cancel" and nothing is the default.
    focusFirst(cancelButton());
  }

  ~ConfirmDialog() override {
    if (!done_.completed()) done_.complete(false);
  }

  Task<bool> result() const { return done_.task(); }

 private:
  void finish(bool accepted) override { done_.complete(accepted); }

  Completer<bool> done_;
};

bool inWindow(Gtk::Widget& widget) {
  const Gtk::Widget* top = widget.get_toplevel();
  return top && top->get_is_toplevel();
}

}  // namespace

Task<bool> confirm(Gtk::Widget& context, const std::string& title, Gtk::Widget& content, const std::string& action) {
  Gtk::Window* parent = dialogParent(context);
  if (!parent) {
    Completer<bool> failed;
    failed.fail(std::make_exception_ptr(std::logic_error("dialog asked for a view that is in no window")));
    return failed.task();
  }
  return openDialog<ConfirmDialog>(*parent, title, content, action).result();
}

Task<std::optional<Answers>> fields(Gtk::Widget& context, const std::string& title, std::vector<FieldSpec> specs,
                                    const std::string& action, std::optional<std::string> note,
                                    std::optional<std::string> checkLabel) {
  Gtk::Window* parent = dialogParent(context);
  if (!parent) {
    Completer<std::optional<Answers>> failed;
    failed.fail(std::make_exception_ptr(std::logic_error("dialog asked for a view that is in no window")));
    return failed.task();
  }
  return openDialog<FieldsDialog>(*parent, title, specs, action, note, checkLabel).result();
}

Gtk::Widget* enclosingView(Gtk::Widget& widget) {
  if (Gtk::Widget* parent = widget.get_parent()) return parent;
  if (auto* window = dynamic_cast<Gtk::Window*>(&widget)) return window->get_transient_for();
  return nullptr;
}

std::vector<Gtk::Window*> openDialogs() {
  std::vector<Gtk::Window*> out;
  for (const auto& dialog : registry().open) {
    if (!dialog->closed()) out.push_back(dialog.get());
  }
  return out;
}

Gtk::Window* dialogParent(Gtk::Widget& context) {
  if (!inWindow(context)) return nullptr;
  auto* window = dynamic_cast<Gtk::Window*>(context.get_toplevel());
  if (!window) return nullptr;
  // Climb to the newest open dialog standing over this window, so a new
  // dialog never opens underneath one already shown.
  for (bool climbed = true; climbed;) {
    climbed = false;
    const auto& open = registry().open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (!(*it)->closed() && (*it)->get_transient_for() == window) {
        window = it->get();
        climbed = true;
        break;
      }
    }
  }
  return window;
}

namespace {

void forgetRoot(gpointer, GObject* gone) { std::erase(registry().coveredRoots, reinterpret_cast<GtkWindow*>(gone)); }

}  // namespace

void coverDialogs(Gtk::Window& root, bool covered) {
  auto& roots = registry().coveredRoots;
  const bool listed = std::find(roots.begin(), roots.end(), root.gobj()) != roots.end();
  if (covered == listed) return;
  // A window that goes away while covered must not leave its address behind.
  if (covered) {
    roots.push_back(root.gobj());
    g_object_weak_ref(G_OBJECT(root.gobj()), forgetRoot, nullptr);
  } else {
    std::erase(roots, root.gobj());
    g_object_weak_unref(G_OBJECT(root.gobj()), forgetRoot, nullptr);
  }
  for (const auto& dialog : registry().open) {
    if (&dialog->root() == &root) dialog->setCovered(covered);
  }
}

Subscription onDialogFocusChange(std::function<void()> fn) { return registry().focus.listen(std::move(fn)); }

namespace {

Gtk::Widget* findBelow(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& matches) {
  std::vector<Gtk::Widget*> queue{&root};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (matches(*queue[i])) return queue[i];
    if (auto* container = dynamic_cast<Gtk::Container*>(queue[i])) {
      for (Gtk::Widget* child : container->get_children()) queue.push_back(child);
    }
  }
  return nullptr;
}

}  // namespace

Gtk::Widget* findAbove(Gtk::Widget& view, const std::function<bool(Gtk::Widget&)>& matches) {
  Gtk::Widget* top = &view;
  bool crossed = false;
  for (Gtk::Widget* at = &view; at; at = enclosingView(*at)) {
    if (matches(*at)) return at;
    if (!at->get_parent() && enclosingView(*at)) crossed = true;  // from a dialog to its window
    top = at;
  }
  return crossed ? findBelow(*top, matches) : nullptr;
}

void message(Gtk::Widget& context, const std::string& text) {
  if (!inWindow(context)) return;
  if (auto* host = nearestAbove<MessageHost>(context)) host->show(text);
}

MessageHost::MessageHost(std::chrono::milliseconds shownFor) : shownFor_(shownFor) {
  get_style_context()->add_class("message-host");
}

void MessageHost::show(const std::string& text) {
  dismiss();
  bar_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  bar_->get_style_context()->add_class("snackbar");
  bar_->set_halign(Gtk::ALIGN_CENTER);
  bar_->set_valign(Gtk::ALIGN_END);
  bar_->set_margin_bottom(24);
  bar_->set_margin_start(24);
  bar_->set_margin_end(24);
  text_ = Gtk::manage(new Gtk::Label(text));
  text_->set_line_wrap(true);
  text_->set_max_width_chars(60);
  text_->set_xalign(0);
  text_->set_margin_top(10);
  text_->set_margin_bottom(10);
  text_->set_margin_end(8);
  bar_->pack_start(*text_, Gtk::PACK_EXPAND_WIDGET);
  bar_->set_size_request(288, -1);
  add_overlay(*bar_);
  set_overlay_pass_through(*bar_, true);
  bar_->show_all();
  hideTimer_ = Timer(shownFor_, [this] { dismiss(); });
}

std::optional<std::string> MessageHost::current() const {
  if (!text_) return std::nullopt;
  return text_->get_text().raw();
}

void MessageHost::dismiss() {
  hideTimer_.cancel();
  if (!bar_) return;
  // gtkmm keeps a removed managed widget alive: ours to delete.
  Gtk::Container::remove(*bar_);
  std::unique_ptr<Gtk::Box> released(bar_);
  bar_ = nullptr;
  text_ = nullptr;
}

Section::Section(const std::string& title, bool first) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->get_style_context()->add_class("section-title");
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  set_margin_top(first ? 0 : 28);
  set_margin_bottom(10);
}

Panel::Panel(Gtk::Widget& child) {
  set_visible_window(false);
  get_style_context()->add_class("panel");
  add(child);
}

bool Panel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const auto rounded = [&](double inset) {
    const double r = kRadius - inset, x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset;
    cr->begin_new_sub_path();
    cr->arc(x1 - r, y0 + r, r, -M_PI / 2, 0);
    cr->arc(x1 - r, y1 - r, r, 0, M_PI / 2);
    cr->arc(x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cr->arc(x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
  };
  cr->save();
  rounded(0);
  setSourceArgb(cr, palette::kRaised);
  cr->fill_preserve();
  cr->clip();
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  cr->begin_new_path();
  rounded(0.5);
  cr->set_line_width(1);
  setSourceArgb(cr, palette::kDivider);
  cr->stroke();
  return true;
}

namespace {

Gtk::Box& rowsColumn(const std::vector<Gtk::Widget*>& rows) {
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) {
      auto* divider = Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
      divider->set_margin_start(PanelRows::kDividerIndent);
      column->pack_start(*divider, Gtk::PACK_SHRINK);
    }
    column->pack_start(*rows[i], Gtk::PACK_SHRINK);
  }
  return *column;
}

}  // namespace

PanelRows::PanelRows(const std::vector<Gtk::Widget*>& rows) : Panel(rowsColumn(rows)) {}

EnvLabel::EnvLabel(const std::string& environment) : Gtk::Label(environment) {
  auto style = get_style_context();
  style->add_class("env-label");
  if (isProduction(environment)) style->add_class("production");
  set_single_line_mode(true);
  set_ellipsize(Pango::ELLIPSIZE_END);
  set_valign(Gtk::ALIGN_CENTER);
}

bool EnvLabel::isProduction(const std::string& environment) {
  static constexpr std::string_view kProduction = "production";
  return environment.size() == kProduction.size() &&
         std::equal(environment.begin(), environment.end(), kProduction.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace ostrel
