#include "ui/settings/settings_page.h"

#include <functional>
#include <memory>

#include "ui/app_bar.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/settings/key_manager_page.h"
#include "ui/settings/trusted_hosts_page.h"
#include "ui/width_clamp.h"

namespace ostrel {

namespace {

constexpr int kPageWidth = 640;

// A row with a leading icon, a title and a trailing chevron that runs
// action when activated.
Gtk::Widget& linkRow(const char* icon, const std::string& title, std::function<void()> action) {
  auto* leading = Gtk::manage(new Gtk::Image());
  leading->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  auto* label = Gtk::manage(new Gtk::Label(title));
  label->get_style_context()->add_class("title");
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* chevron = Gtk::manage(new Gtk::Image());
  chevron->set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
  chevron->get_style_context()->add_class("muted");
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  content->get_style_context()->add_class("list-row");
  content->pack_start(*leading, Gtk::PACK_SHRINK);
  content->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
  content->pack_start(*chevron, Gtk::PACK_SHRINK);
  auto* row = Gtk::manage(new Gtk::Button());
  row->get_style_context()->add_class("card-button");
  row->get_accessible()->set_name(title);
  row->add(*content);
  row->signal_clicked().connect(std::move(action));
  return *row;
}

}  // namespace

SettingsPage::SettingsPage() {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  get_style_context()->add_class("settings-page");
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  column->set_margin_start(20);
  column->set_margin_end(20);
  column->set_margin_top(16);
  column->set_margin_bottom(24);
  column->pack_start(*Gtk::manage(new Section("Security", true)), Gtk::PACK_SHRINK);
  column->pack_start(
      *Gtk::manage(new PanelRows({
          &linkRow("dialog-password-symbolic", KeyManager::kTitle,
                   [this] {
                     Scope& scope = Scope::of(*this);
                     page(KeyManager::kTitle, *Gtk::manage(new KeyManager(scope.workspace(), scope.filePicker())));
                   }),
          &linkRow("security-high-symbolic", TrustedHosts::kTitle,
                   [this] {
                     page(TrustedHosts::kTitle,
                          *Gtk::manage(new TrustedHosts(Scope::of(*this).workspace().trust())));
                   }),
      })),
      Gtk::PACK_SHRINK);
  auto* clamp = Gtk::manage(new WidthClamp(kPageWidth));
  clamp->add(*column);
  add(*clamp);
}

void SettingsPage::page(const std::string& title, Gtk::Widget& body) {
  Navigator* navigator = Navigator::of(*this);
  if (!navigator) {
    std::unique_ptr<Gtk::Widget> unused(&body);  // never placed: ours to delete
    return;
  }
  navigator->push(*Gtk::manage(new PushedPage(title, body)));
}

}  // namespace ostrel
