// Bootstrap: loads the Workspace and shows, by the state of that load, the
// brand mark (running), the keyring message with "Retry" (failed) or the
// root view (loaded, for the rest of the process).
#pragma once

#include <gtkmm.h>

#include <memory>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/storage/workspace.h"
#include "platform/services.h"

namespace ostrel {

class Bootstrap : public Gtk::EventBox {
 public:
  static constexpr const char* kKeyringMessage = "Unlock your desktop keyring, then choose Retry.";

  explicit Bootstrap(const Services& services);

  // The loaded workspace, once there is one.
  std::shared_ptr<Workspace> workspace() const { return workspace_; }

 protected:
  void on_realize() override;

 private:
  void startLoad();
  Task<void> awaitLoad(Task<std::shared_ptr<Workspace>> loading);
  void rebuild();
  void show(Gtk::Widget& content);

  const Services& services_;
  std::optional<Task<std::shared_ptr<Workspace>>> loading_;
  std::shared_ptr<Workspace> workspace_;
  Lifetime lifetime_;
};

}  // namespace ostrel
