// The desktop file dialogs on a private X server. Without a desktop portal
// the native chooser falls back to GTK's own dialog, which is driven here by
// the keys a user presses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/linux/gtk_services.h"
#include "tests/support/gtk_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The file chooser the user sees now, or null.
Gtk::Window* shownChooser() {
  Gtk::Window* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      found = Glib::wrap(GTK_WINDOW(item->data));
    }
  }
  g_list_free(windows);
  return found;
}

Gtk::Window& waitForChooser() {
  EXPECT_TRUE(test::runUntil([] { return shownChooser() != nullptr; })) << "no file chooser came up";
  if (!shownChooser()) throw std::runtime_error("no file chooser");
  return *shownChooser();
}

bool showsEntryText(Gtk::Window& window, const std::string& text) {
  for (Gtk::Entry* entry : test::all<Gtk::Entry>(window)) {
    if (entry->get_mapped() && entry->get_text() == text) return true;
  }
  return false;
}

class FilePickerTest : public test::GtkTest {
 protected:
  GtkFilePicker picker;
};

TEST_F(FilePickerTest, TheOpenDialogComesUpAndEscapeCancelsIt) {
  Task<std::optional<fs::path>> opening = picker.openFile("Open File");
  Gtk::Window& chooser = waitForChooser();
  EXPECT_EQ(chooser.get_title(), "Open File");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser.gobj())), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(test::buttonLabelled(chooser, "_Open"));

  test::sendKey(chooser, GDK_KEY_Escape);
  EXPECT_FALSE(test::answerOf(opening));
  EXPECT_TRUE(test::runUntil([] { return shownChooser() == nullptr; }));
}

TEST_F(FilePickerTest, TheSaveDialogOffersTheSuggestedNameAndCanBeCancelled) {
  Task<std::optional<fs::path>> saving = picker.saveLocation("Save File", "report.txt");
  Gtk::Window& chooser = waitForChooser();
  EXPECT_EQ(chooser.get_title(), "Save File");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser.gobj())), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_TRUE(test::runUntil([&] { return showsEntryText(chooser, "report.txt"); })) << "the name is not filled in";

  test::sendKey(chooser, GDK_KEY_Escape);
  EXPECT_FALSE(test::answerOf(saving));
  EXPECT_TRUE(test::runUntil([] { return shownChooser() == nullptr; }));
}

TEST_F(FilePickerTest, TheSaveDialogAnswersTheLocationTheUserTyped) {
  std::string folder = (fs::temp_directory_path() / "file-picker-test-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const fs::path chosen = fs::path(folder) / "picked.txt";

  Task<std::optional<fs::path>> saving = picker.saveLocation("Save File", "report.txt");
  Gtk::Window& chooser = waitForChooser();
  ASSERT_TRUE(test::runUntil([&] { return showsEntryText(chooser, "report.txt"); }));
  test::sendKey(chooser, GDK_KEY_a, GDK_CONTROL_MASK);
  test::typeText(chooser, chosen.string());
  test::sendKey(chooser, GDK_KEY_Return);
  EXPECT_EQ(test::answerOf(saving), std::optional<fs::path>(chosen));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ostrel
