#include "ui/modal_dialog.h"

#include <algorithm>
#include <vector>

#include "ui/common.h"

namespace ostrel {

namespace {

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

}  // namespace

ModalDialog::ModalDialog(Gtk::Window& parent, const std::string& title, int width)
    : Gtk::Dialog(title, parent, Gtk::DIALOG_MODAL | Gtk::DIALOG_USE_HEADER_BAR),
      parent_(&parent),
      root_(rootOf(parent)),
      width_(width) {
  get_style_context()->add_class("ostrel-dialog");
  set_resizable(false);
  set_default_size(width_, -1);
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
  body_->set_margin_start(kMargin);
  body_->set_margin_end(kMargin);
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
  buttons_->set_margin_start(kMargin);
  buttons_->set_margin_end(kMargin);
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

ModalDialog::~ModalDialog() {
  if (parentGone_ != 0 && parent_) g_signal_handler_disconnect(parent_->gobj(), parentGone_);
}

void ModalDialog::open() {
  get_content_area()->show_all();
  fitBody();
  if (!isCovered(*root_)) present();
}

void ModalDialog::setCovered(bool covered) {
  if (closed_) return;
  if (covered) {
    hide();
  } else {
    present();
  }
}

void ModalDialog::fitBody() {
  int minimum = 0, natural = 0;
  const int width = fittedWidth_ > 0 ? fittedWidth_ + 2 * kMargin : width_;
  body_->get_preferred_height_for_width(width, minimum, natural);
  scroller_->set_min_content_height(std::min(natural, maxBodyHeight_));
}

void ModalDialog::setMaxBodyHeight(int height) {
  maxBodyHeight_ = std::max(height, 0);
  fitBody();
}

Gtk::Button& ModalDialog::addButtons(const std::string& action) {
  cancel_ = Gtk::manage(new Gtk::Button("Cancel"));
  cancel_->get_style_context()->add_class("text");
  cancel_->signal_clicked().connect([this] { close(false); });
  auto* accept = Gtk::manage(new Gtk::Button(action));
  accept->get_style_context()->add_class("filled");
  buttons_->pack_start(*cancel_, Gtk::PACK_SHRINK);
  buttons_->pack_start(*accept, Gtk::PACK_SHRINK);
  return *accept;
}

void ModalDialog::on_show() {
  Gtk::Dialog::on_show();
  // Given to a hidden window, the focus is recorded without the chain of
  // containers above it, and the first Tab then starts over at the top
  // instead of moving on; given to the shown window, the chain is whole.
  if (firstFocus_) {
    firstFocus_->grab_focus();
    firstFocus_ = nullptr;
  }
}

void ModalDialog::close(bool accepted) {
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

void ModalDialog::on_response(int) { close(false); }

bool ModalDialog::on_button_press_event(GdkEventButton* event) {
  const Glib::RefPtr<Gdk::Window> own = get_window();
  if (event->window && own && gdk_window_get_toplevel(event->window) != own->gobj()) {
    close(false);
    return true;
  }
  return Gtk::Dialog::on_button_press_event(event);
}

Gtk::Window* ModalDialog::rootOf(Gtk::Window& parent) {
  for (const auto& dialog : registry().open) {
    if (dialog.get() == &parent) return dialog->root_;
  }
  return &parent;
}

int ModalDialog::maxBodyHeight(Gtk::Window& parent) {
  const int height = parent.get_allocated_height();
  return height > 300 ? std::min(kMaxBodyHeight, height - 200) : kMaxBodyHeight;
}

void adoptDialog(std::unique_ptr<ModalDialog> dialog) {
  ModalDialog& shown = *dialog;
  registry().open.push_back(std::move(dialog));
  shown.open();
}

bool inWindow(Gtk::Widget& widget) {
  const Gtk::Widget* top = widget.get_toplevel();
  return top && top->get_is_toplevel();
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

}  // namespace ostrel
