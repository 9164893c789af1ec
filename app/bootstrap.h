// Bootstrap: loads the Workspace and shows, by the state of that load, the
// brand mark (running), the root view (loaded, for the rest of the process)
// or, when it failed, a message with "Retry": for saved data that cannot be
// read, the message naming its file and a button that moves the file aside
// and starts with an empty workspace; for anything else the keyring message.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/ports/services.h"
#include "core/storage/workspace.h"

namespace ostrel {

class Bootstrap : public Gtk::EventBox {
 public:
  static constexpr const char* kKeyringMessage = "Unlock your desktop keyring, then choose Retry.";
  static constexpr const char* kMoveAside = "Move aside and start afresh";
  // "Ostrel could not read its saved data in <location>."
  static std::string unreadableMessage(const std::string& location);

  explicit Bootstrap(const Services& services);

  // The loaded workspace, once there is one.
  std::shared_ptr<Workspace> workspace() const { return workspace_; }

 protected:
  void on_realize() override;

 private:
  void startLoad();
  void startAfresh();
  Task<void> awaitLoad(Task<std::shared_ptr<Workspace>> loading);
  void showFailure();
  void rebuild();
  void show(Gtk::Widget& content);

  const Services& services_;
  std::optional<Task<std::shared_ptr<Workspace>>> loading_;
  std::shared_ptr<Workspace> workspace_;
  Lifetime lifetime_;
};

}  // namespace ostrel
