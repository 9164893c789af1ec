#include "app/bootstrap.h"

#include <memory>

#include "app/ostrel_app.h"
#include "ui/appearance.h"
#include "ui/brand_art.h"

namespace ostrel {

namespace {

constexpr int kBrandSize = 118;

}  // namespace

Bootstrap::Bootstrap(const Services& services) : services_(services) {
  applyAppTheme();
  get_style_context()->add_class("bootstrap");
  get_style_context()->add_class("page");
}

void Bootstrap::on_realize() {
  Gtk::EventBox::on_realize();
  // The load starts with the first build, not with the object.
  if (!loading_) startLoad();
}

void Bootstrap::startLoad() {
  loading_ = Workspace::load(services_.preferences, services_.secureStore);
  rebuild();
  awaitLoad(*loading_);
}

Task<void> Bootstrap::awaitLoad(Task<std::shared_ptr<Workspace>> loading) {
  const LifetimeWatch watch = lifetime_.watch();
  try {
    co_await loading;
  } catch (...) {
  }
  if (watch.alive()) rebuild();
}

void Bootstrap::show(Gtk::Widget& content) {
  if (Gtk::Widget* old = get_child()) {
    remove();
    std::unique_ptr<Gtk::Widget> released(old);  // gtkmm keeps a removed managed widget alive: ours to delete
  }
  add(content);
  content.show_all();
}

void Bootstrap::rebuild() {
  if (workspace_) return;  // the root view stays for good
  if (!loading_ || !loading_->ready()) {
    show(*Gtk::manage(new Brand(kBrandSize)));
    return;
  }
  if (!loading_->failed()) {
    workspace_ = loading_->get();
    show(*Gtk::manage(new OstrelApp(workspace_, services_.localAuth ? services_.localAuth : platformLocalAuth(),
                                    services_.ssh)));
    return;
  }
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* message = Gtk::manage(new Gtk::Label(kKeyringMessage));
  message->set_justify(Gtk::JUSTIFY_CENTER);
  message->set_line_wrap(true);
  auto* retry = Gtk::manage(new Gtk::Button("Retry"));
  retry->get_style_context()->add_class("text");
  retry->set_halign(Gtk::ALIGN_CENTER);
  // Replaced from the main loop, not while the button is emitting its signal.
  retry->signal_clicked().connect(
      [this] { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &Bootstrap::startLoad)); });
  column->pack_start(*message, Gtk::PACK_SHRINK);
  column->pack_start(*retry, Gtk::PACK_SHRINK);
  show(*column);
}

}  // namespace ostrel
