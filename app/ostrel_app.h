// OstrelApp: the root view for a loaded workspace. For now a placeholder
// page that names the program and what the workspace holds.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "core/notifier.h"
#include "core/storage/workspace.h"

namespace ostrel {

class OstrelApp : public Gtk::EventBox {
 public:
  explicit OstrelApp(std::shared_ptr<Workspace> workspace);

  Workspace& workspace() { return *workspace_; }

 private:
  void rebuild();

  std::shared_ptr<Workspace> workspace_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Label title_{"Ostrel"};
  Gtk::Label summary_;
  Subscription changes_;
};

}  // namespace ostrel
