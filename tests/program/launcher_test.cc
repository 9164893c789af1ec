// The launcher's application object and window, in process, on a private X
// server with a real keyring (run through with-keyring and with-display).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/embedding.h"
#include "core/ports/services.h"
#include "launcher/my_application.h"
#include "tests/support/keyring_control.h"

namespace ostrel {
namespace {

// Starts the real GTK application in process and judges it by its widget tree. Each run fills an
// AppRun, which runApplication shares by pointer with the window signal handlers and a main-loop
// timer; the timer calls the test's step until it is satisfied, and the test reads the recorded
// results once the loop has ended. The helpers here flatten the tree, parents before children, so
// that steps can look up label texts and buttons. The last test needs no application and checks
// the header bar rule from a table.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect(child, *static_cast<std::vector<GtkWidget*>*>(data)); }, &out);
  }
}

// The visible texts of labels (and so of buttons) under widget.
std::vector<std::string> texts(GtkWidget* widget) {
  std::vector<GtkWidget*> all;
  collect(widget, all);
  std::vector<std::string> out;
  for (GtkWidget* w : all) {
    // Mapped, not just visible: a label inside a hidden parent still counts as visible by itself.
    // The text is copied, so the list outlives the label.
    if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w)) out.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
  }
  return out;
}

GtkWidget* buttonLabelled(GtkWidget* widget, const std::string& label) {
  std::vector<GtkWidget*> all;
  collect(widget, all);
  for (GtkWidget* w : all) {
    // A button without a label gives null, which must not reach the string comparison. Unlike
    // texts(), this also finds buttons that are not mapped.
    if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) && label == gtk_button_get_label(GTK_BUTTON(w))) {
      return w;
    }
  }
  return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Runs the real application object with argv and calls step on the main loop
// every 50 ms with the window, until step returns true (then it quits).
struct AppRun {
  std::function<bool(GtkWindow*)> step;
  GtkWindow* window = nullptr;
  // Starts at the failing value, as does contentWhenMapped, so a signal that never comes fails the
  // test.
  bool visibleWhenAdded = true;
  bool contentWhenMapped = false;
  int ticks = 0;
  MyApplication* app = nullptr;
};

// The handlers keep a pointer to run, so it must outlive the loop. The caller owns run.app and
// unrefs it after its last check. A timeout quits the same way as success, so tests must check
// what step recorded and not the status alone.
int runApplication(AppRun& run, std::vector<const char*> argv) {
  run.app = my_application_new();
  g_signal_connect(run.app, "window-added", G_CALLBACK(+[](GtkApplication*, GtkWindow* window, AppRun* r) {
                     r->window = window;
                     r->visibleWhenAdded = gtk_widget_get_visible(GTK_WIDGET(window));
                     // Connected as soon as the window is added, so that the handler is in place
                     // before the first map.
                     g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, AppRun* r2) {
                                        GtkWidget* view = gtk_bin_get_child(GTK_BIN(w));
                                        r2->contentWhenMapped =
                                            view && GTK_IS_BIN(view) && gtk_bin_get_child(GTK_BIN(view)) != nullptr;
                                      }),
                                      r);
                   }),
                   &run);
  g_timeout_add(
      50,
      +[](gpointer data) -> gboolean {
        auto* r = static_cast<AppRun*>(data);
        // 600 ticks of 50 ms make about 30 seconds; tick 601 quits without calling step again.
        // Ticks count even while there is no window.
        const bool timedOut = ++r->ticks > 600;  // a hang guard only
        if (timedOut || (r->window && gtk_widget_get_visible(GTK_WIDGET(r->window)) && r->step(r->window))) {
          g_application_quit(G_APPLICATION(r->app));
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &run);
  // argv ends with a null pointer that argc leaves out: three arguments make a vector of four and
  // an argc of 3.
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(run.app), static_cast<int>(argv.size()) - 1, const_cast<char**>(argv.data()));
  return status;
}

TEST(Launcher, WindowAppearsWithContentTitleSizeAndTheArgumentsWithoutTheProgramName) {
  AppRun run;
  std::vector<std::string> arguments;
  std::vector<std::string> seen;
  run.step = [&](GtkWindow* window) {
    // Overwritten on each tick, so the checks after the run see the last snapshot.
    seen = texts(GTK_WIDGET(window));
    return contains(seen, "Hosts");  // the home screen, once the workspace loaded
  };
  const int status = runApplication(run, {"ostrel", "--flag", "value"});
  EXPECT_EQ(status, 0);
  ASSERT_NE(run.window, nullptr);
  EXPECT_FALSE(run.visibleWhenAdded) << "the window waits for the first frame";
  EXPECT_TRUE(run.contentWhenMapped) << "no empty window";
  EXPECT_TRUE(contains(seen, "Hosts")) << "home screen not shown";

  EXPECT_STREQ(g_get_prgname(), "com.veldrane.ostrel");
  EXPECT_STREQ(g_application_get_application_id(G_APPLICATION(run.app)), "com.veldrane.ostrel");
  EXPECT_TRUE(g_application_get_flags(G_APPLICATION(run.app)) & G_APPLICATION_NON_UNIQUE);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(run.app), "MyApplication");
  gchar** stored = my_application_get_arguments(run.app);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(g_strv_length(stored), 2u);
  EXPECT_STREQ(stored[0], "--flag");
  EXPECT_STREQ(stored[1], "value");

  // Xvfb runs no window manager: an X11 screen whose manager is not GNOME
  // Shell keeps the plain title.
  EXPECT_STREQ(gtk_window_get_title(run.window), "Ostrel");
  EXPECT_EQ(gtk_window_get_titlebar(run.window), nullptr);
  int width = 0, height = 0;
  gtk_window_get_default_size(run.window, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  // The logic registered its own services after the launcher's plug-ins.
  const auto& plugins = appViewPlugins(gtk_bin_get_child(GTK_BIN(run.window)));
  // Compares the whole list, so an extra, missing or reordered plug-in fails.
  EXPECT_EQ(plugins.registered(),
            (std::vector<std::string>{"OstrelFilePicker", "OstrelSecureStore", "OstrelUrlOpener", "OstrelTempDirs",
                                      "OstrelPreferences", "OstrelSsh", "OstrelLocalAuth"}));
  EXPECT_NE(plugins.services().ssh, nullptr);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  g_object_unref(run.app);
}

TEST(Launcher, LockedKeyringShowsTheMessageAndRetryAfterUnlockLoads) {
  // Locked before the application starts, so that its first load meets the locked keyring.
  test::lockKeyring();
  AppRun run;
  bool sawMessage = false, retried = false, loaded = false;
  run.step = [&](GtkWindow* window) {
    const auto seen = texts(GTK_WIDGET(window));
    // The retried flag keeps a message still on screen from causing a second click.
    if (!retried && contains(seen, "Unlock your desktop keyring, then choose Retry.")) {
      sawMessage = true;
      GtkWidget* retry = buttonLabelled(GTK_WIDGET(window), "Retry");
      EXPECT_NE(retry, nullptr);
      // Ends the run at once instead of waiting for the timeout; loaded stays false, so the test
      // still fails.
      if (!retry) return true;
      // Must come before the click, which starts the new attempt.
      test::unlockKeyring();
      retried = true;
      gtk_button_clicked(GTK_BUTTON(retry));
      return false;
    }
    // "Hosts" counts only after the retry.
    loaded = retried && contains(seen, "Hosts");
    return loaded;
  };
  EXPECT_EQ(runApplication(run, {"ostrel"}), 0);
  EXPECT_TRUE(sawMessage);
  EXPECT_TRUE(loaded) << "Retry did not load the workspace";
  g_object_unref(run.app);
}

// Without X11 the manager's name makes no difference: both null and "KWin" give a header bar.
TEST(Launcher, HeaderBarEverywhereButX11UnderAnotherWindowManager) {
  struct Case {
    bool x11;
    const char* manager;
    bool headerBar;
  } cases[] = {
      {true, "GNOME Shell", true}, {true, "Xfwm4", false}, {true, "unknown", false},
      {false, nullptr, true},      {false, "KWin", true},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, so a missing name prints as a dash.
    EXPECT_EQ(useHeaderBar(c.x11, c.manager), c.headerBar) << c.x11 << " " << (c.manager ? c.manager : "-");
  }
}

}  // namespace
}  // namespace ostrel
