// AppView: the widget the launcher embeds. It owns the plug-in registry and
// the logic's root content, and runs the entry once it is realized.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "app/embedding.h"
#include "core/ports/services.h"

namespace ostrel {

class AppView : public Gtk::EventBox {
 public:
  explicit AppView(std::shared_ptr<Project> project);

  PluginRegistry& plugins() { return plugins_; }
  const Project& project() const { return *project_; }

 protected:
  void on_realize() override;

 private:
  // Idle callbacks made with sigc::mem_fun: this view is trackable, so they
  // never run after it is gone.
  void runEntry();
  void emitFirstFrame();

  std::shared_ptr<Project> project_;
  PluginRegistry plugins_;
  bool started_ = false;
};

}  // namespace ostrel
