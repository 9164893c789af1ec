/*
 * Takes the application from its command line to a visible window. The command-line handler keeps
 * the arguments, registers the application, which runs startup, and then activates it. Activation
 * builds a hidden window, hands the kept arguments to the view and registers the plugins, so the
 * arguments must be stored before it. The view's "first-frame" signal shows the window, and
 * dispose frees the arguments.
 */
#include "launcher/my_application.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "app/embedding.h"
#include "platform/linux/plugins.h"

// parent_instance must stay first, since GObject treats a pointer to the instance as a pointer to
// its parent type. The arguments are null until a command line has been handled.
struct _MyApplication {
  GtkApplication parent_instance;
  gchar** entrypoint_arguments;
};

// Defines my_application_get_type and my_application_parent_class, both used below, and refers to
// my_application_init and my_application_class_init by name, so these names must stay in step with
// the macro.
G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace ostrel {

// An unknown name counts in favour of the header bar: (true, nullptr) gives true, (true, "Other")
// false, and (false, "Other") true.
bool useHeaderBar(bool x11Screen, const char* windowManagerName) {
  return !(x11Screen && windowManagerName && std::strcmp(windowManagerName, "GNOME Shell") != 0);
}

}  // namespace ostrel

namespace {

// The resolved path of this executable, or empty when /proc/self/exe cannot
// be read.
std::string executablePath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

// Looks beside the executable, not in the working directory: /opt/app/ostrel leads to
// /opt/app/data/ostrel.png.
void setIcon(GtkWindow* window) {
  const std::string exe = executablePath();
  if (exe.empty()) return;
  gchar* dir = g_path_get_dirname(exe.c_str());
  gchar* icon = g_build_filename(dir, "data", "ostrel.png", nullptr);
  g_autoptr(GError) ignored = nullptr;  // a missing icon is no error, not even a warning
  gtk_window_set_icon_from_file(window, icon, &ignored);
  g_free(icon);
  g_free(dir);
}

// The window manager's name can be asked only of an X11 screen. Other screens, and builds without
// X11 support, give false and so get the header bar.
bool onX11WithoutGnomeShellWindowManager(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen && GDK_IS_X11_SCREEN(screen)) {
    return !ostrel::useHeaderBar(true, gdk_x11_screen_get_window_manager_name(screen));
  }
#else
  (void)window;
#endif
  return false;
}

// The signal is connected swapped, so the application comes first and the emitting view last.
void onFirstFrame(MyApplication*, GtkWidget* view) { gtk_widget_show(gtk_widget_get_toplevel(view)); }

void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  // Before the window exists, so the window and its title bar are dark too.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));
  setIcon(window);
  if (onX11WithoutGnomeShellWindowManager(window)) {
    gtk_window_set_title(window, ostrel::kWindowTitle);
  } else {
    GtkHeaderBar* header = GTK_HEADER_BAR(gtk_header_bar_new());
    // Showing the window later does not show its children, so the header bar and the view are each
    // shown on their own.
    gtk_widget_show(GTK_WIDGET(header));
    gtk_header_bar_set_title(header, ostrel::kWindowTitle);
    gtk_header_bar_set_show_close_button(header, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header));
  }
  gtk_window_set_default_size(window, ostrel::kWindowWidth, ostrel::kWindowHeight);

  auto project = std::make_shared<ostrel::Project>();
  // The test of arg itself covers a null vector, which leaves the project without arguments.
  for (gchar** arg = self->entrypoint_arguments; arg && *arg; ++arg) {
    project->entrypointArguments.emplace_back(*arg);
  }
  GtkWidget* view = ostrel::createAppView(project);
  GdkRGBA black = {0, 0, 0, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_background_color(view, GTK_STATE_FLAG_NORMAL, &black);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The window is shown by the first frame, not here.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(onFirstFrame), self);
  // Realizing gives the view its window-system resources while the window is still hidden; waiting
  // for the window to be shown would be circular, as the first frame shows it. The view must
  // already be in the window, because realizing a widget realizes its parents too, and the signal
  // is connected first so the frame cannot be missed.
  gtk_widget_realize(view);

  ostrel::PluginRegistry& registry = ostrel::appViewPlugins(view);
  ostrel::registerFilePickerPlugin(*registry.registrarFor(ostrel::kFilePickerPlugin));
  ostrel::registerSecureStorePlugin(*registry.registrarFor(ostrel::kSecureStorePlugin));
  ostrel::registerUrlOpenerPlugin(*registry.registrarFor(ostrel::kUrlOpenerPlugin));

  gtk_widget_grab_focus(view);
}

// Replaces GApplication's own option parsing, so options reach the entry arguments untouched:
// {"ostrel", "--x", "a"} is kept as {"--x", "a"}. Returning TRUE marks the command line as fully
// handled, with exit_status as its result.
gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  g_strfreev(self->entrypoint_arguments);
  self->entrypoint_arguments = g_strdupv(*arguments + 1);  // without the program name

  g_autoptr(GError) error = nullptr;
  // Activation requires a registered application, so a failure here must return before it.
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

// The parent's handler has to run, because GtkApplication initialises GTK there, before activate
// creates widgets.
void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

// GObject may dispose an object more than once; g_clear_pointer also nulls the field, so a second
// run frees nothing.
void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

}  // namespace

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

// Nothing to set: GObject hands out instances filled with zeros.
static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  // The program name is the application id, set before the object exists.
  g_set_prgname(ostrel::kApplicationId);
  // With the non-unique flag each launch is an application of its own, rather than passing its
  // activation to a copy already running.
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", ostrel::kApplicationId, "flags",
                                     G_APPLICATION_NON_UNIQUE, nullptr));
}

// The pointer is borrowed: it is null before the command line is handled, and no longer valid once
// another is handled or the application is disposed.
gchar** my_application_get_arguments(MyApplication* self) { return self->entrypoint_arguments; }
