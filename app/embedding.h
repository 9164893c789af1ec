// The boundary between the launcher and the logic. The launcher makes a
// Project with the entry-point arguments, creates the view for it, adds it to
// its window, realizes it and registers the native plug-ins in the view's
// registry; the view then runs the logic's entry on the main loop and emits
// "first-frame" (GtkWidget*, no arguments) once the logic's first content is
// built and laid out, so the window can be shown without an empty flash.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace ostrel {

class PluginRegistry;

struct Project {
  std::vector<std::string> entrypointArguments;
};

// A new view (a floating reference, like any new GtkWidget).
GtkWidget* createAppView(std::shared_ptr<Project> project);
// The plug-in registry of a view made by createAppView; lives as long as it.
PluginRegistry& appViewPlugins(GtkWidget* view);
// The arguments the logic's entry received.
const std::vector<std::string>& appViewArguments(GtkWidget* view);

}  // namespace ostrel
