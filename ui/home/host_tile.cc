/*
 * Shows one saved host as a card: a wide button that opens it and, beside it, a menu of further
 * actions. The tile keeps its own copy of the host and of the callbacks, and the handlers read
 * them when they run, so after update() the same widgets act on the new record.
 */
#include "ui/home/host_tile.h"

#include "ui/common.h"

namespace ostrel {

HostTile::HostTile(const Host& host, Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      host_(host),
      actions_(std::move(actions)),
      menu_(Gtk::manage(new Gtk::Menu())) {
  get_style_context()->add_class("host-tile");
  button_.get_style_context()->add_class("card-button");
  button_.signal_clicked().connect([this] {
    if (actions_.open) actions_.open(host_);
  });

  auto* serverIcon = Gtk::manage(new Gtk::Image());
  serverIcon->set_from_icon_name("network-server-symbolic", Gtk::ICON_SIZE_BUTTON);
  serverIcon->set_pixel_size(22);
  serverIcon->set_valign(Gtk::ALIGN_CENTER);
  title_.get_style_context()->add_class("host-title");
  title_.set_xalign(0);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  address_.get_style_context()->add_class("monospace");
  address_.get_style_context()->add_class("host-address");
  address_.set_xalign(0);
  address_.set_line_wrap(true);
  address_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Together with wrapping and the ellipsis, this limits a long address to two lines and cuts the
  // rest at the end.
  address_.set_lines(2);
  address_.set_ellipsize(Pango::ELLIPSIZE_END);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(title_, Gtk::PACK_SHRINK);
  texts->pack_start(address_, Gtk::PACK_SHRINK);
  auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
  body->pack_start(*serverIcon, Gtk::PACK_SHRINK);
  body->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  button_.add(*body);

  // Takes a pointer to a member of Actions, so one lambda serves all the items. The callback is
  // looked up on activation, and one that was not given is skipped.
  const auto entry = [this](const char* text, std::function<void(const Host&)> Actions::*action) {
    auto* item = Gtk::manage(new Gtk::MenuItem(text));
    item->signal_activate().connect([this, action] {
      if (actions_.*action) (actions_.*action)(host_);
    });
    menu_->append(*item);
    return item;
  };
  entry("Edit", &Actions::edit);
  entry("Duplicate", &Actions::duplicate);
  // Kept because update() switches its label; update() must not run before this is set.
  favorite_ = entry("", &Actions::toggleFavorite);
  entry("Delete", &Actions::remove);
  // The popup is not a child of the tile, so the show_all() at the end does not reach it.
  menu_->show_all();

  menuButton_.set_relief(Gtk::RELIEF_NONE);
  menuButton_.get_style_context()->add_class("tile-menu");
  menuButton_.set_image_from_icon_name("view-more-symbolic", Gtk::ICON_SIZE_BUTTON);
  nameByTooltip(menuButton_, kMenuTooltip);
  menuButton_.set_popup(*menu_);
  menuButton_.set_valign(Gtk::ALIGN_CENTER);
  menuButton_.set_margin_end(6);

  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  row->pack_start(button_, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(menuButton_, Gtk::PACK_SHRINK);
  pack_start(*Gtk::manage(new Panel(*row)), Gtk::PACK_SHRINK);
  update(host);
  show_all();
}

void HostTile::update(const Host& host) {
  host_ = host;
  const std::string title = host.title();
  // Set only when different, so unchanged text causes no new layout.
  if (title_.get_text() != title) title_.set_text(title);
  const std::string address = host.endpoint.display();
  if (address_.get_text() != address) address_.set_text(address);
  favorite_->set_label(host.favorite ? "Remove from favorites" : "Add to favorites");
  button_.get_accessible()->set_name(title + ", " + address);
}

// Matches the label as it stands now: "Add to favorites" is found only while the host is not a
// favourite.
Gtk::MenuItem* HostTile::menuItem(const std::string& text) {
  for (Gtk::Widget* child : menu_->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == text) return item;
  }
  return nullptr;
}

}  // namespace ostrel
