#include "app/bootstrap.h"

#include <memory>

#include "app/ostrel_app.h"
#include "ui/appearance.h"
#include "ui/brand_art.h"

namespace ostrel {

namespace {

constexpr int kBrandSize = 118;

// Moving aside never loses the file: it keeps its bytes under a new name.
Task<std::shared_ptr<Workspace>> loadAfresh(std::shared_ptr<PreferencesService> preferences,
                                            std::shared_ptr<SecureStore> secureStore) {
  Task<void> moving = preferences->moveAside();
  co_await moving;
  Task<std::shared_ptr<Workspace>> loading = Workspace::load(std::move(preferences), std::move(secureStore));
  co_return co_await loading;
}

}  // namespace

std::string Bootstrap::unreadableMessage(const std::string& location) {
  return "Ostrel could not read its saved data in " + location + ".";
}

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

void Bootstrap::startAfresh() {
  loading_ = loadAfresh(services_.preferences, services_.secureStore);
  rebuild();
  awaitLoad(*loading_);
}

Task<void> Bootstrap::awaitLoad(Task<std::shared_ptr<Workspace>> loading) {
  const LifetimeWatch watch = lifetime_.watch();
  try {
    co_await loading;
  } catch (...) {
    // The failure is shown by rebuild(), which reads it from loading_.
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
    auto* app = Gtk::manage(
        new OstrelApp(workspace_, services_.localAuth ? services_.localAuth : platformLocalAuth(), services_.ssh));
    app->scope().setLocalFiles(services_.filePicker, services_.tempDirs);
    show(*app);
    return;
  }
  showFailure();
}

void Bootstrap::showFailure() {
  std::optional<std::string> unreadable;
  try {
    loading_->get();
  } catch (const PreferencesUnreadable& error) {
    unreadable = error.location();
  } catch (...) {
    // Any other failure gets the general text below.
  }
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  auto* message = Gtk::manage(new Gtk::Label(unreadable ? unreadableMessage(*unreadable) : kKeyringMessage));
  message->set_justify(Gtk::JUSTIFY_CENTER);
  message->set_line_wrap(true);
  message->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);  // a long path breaks anywhere
  message->set_max_width_chars(60);
  column->pack_start(*message, Gtk::PACK_SHRINK);
  // Replaced from the main loop, not while a button is emitting its signal.
  const auto addButton = [&](const char* label, void (Bootstrap::*action)()) {
    auto* button = Gtk::manage(new Gtk::Button(label));
    button->get_style_context()->add_class("text");
    button->set_halign(Gtk::ALIGN_CENTER);
    button->signal_clicked().connect(
        [this, action] { Glib::signal_idle().connect_once(sigc::mem_fun(*this, action)); });
    column->pack_start(*button, Gtk::PACK_SHRINK);
    return button;
  };
  Gtk::Button* retry = addButton("Retry", &Bootstrap::startLoad);
  if (unreadable) addButton(kMoveAside, &Bootstrap::startAfresh);
  show(*column);
  // Enter retries: putting the user's data aside is never the answer to a
  // stray key.
  retry->grab_focus();
}

}  // namespace ostrel
