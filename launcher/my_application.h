// MyApplication: the launcher's GtkApplication. It keeps the logic's entry
// arguments (argv without the program name), registers itself from its local
// command-line handler, and on activate builds the one window around the
// logic's view, showing it only when the view's first frame is ready.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new();

// The stored entry arguments (NULL-terminated; owned by the application).
gchar** my_application_get_arguments(MyApplication* self);

G_END_DECLS

namespace ostrel {

inline constexpr const char* kApplicationId = "com.veldrane.ostrel";
inline constexpr const char* kWindowTitle = "Ostrel";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;

// True when the window gets a header bar with a close button rather than the
// window manager's plain title: every case but X11 under a window manager
// other than GNOME Shell.
bool useHeaderBar(bool x11Screen, const char* windowManagerName);

}  // namespace ostrel
