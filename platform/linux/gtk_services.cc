/*
 * Shows native file dialogs and opens URLs without blocking the main loop, each answer arriving
 * through a Task. Both picker methods build a dialog and pass it to run(), whose completer
 * onResponse later takes back and completes. The URL opener awaits gioCall, then asks GIO for the
 * outcome.
 */
#include "platform/linux/gtk_services.h"

#include <gtk/gtk.h>

#include "platform/linux/gobject_ptr.h"

namespace ostrel {

namespace {

// Null without a default application or an active window; the dialog then has no parent.
GtkWindow* activeWindow() {
  GtkApplication* app = GTK_APPLICATION(g_application_get_default());
  return app ? gtk_application_get_active_window(app) : nullptr;
}

// Owns the completer from here on. A response other than ACCEPT, such as Cancel, completes the
// task with nullopt.
void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Completer<std::optional<std::filesystem::path>>> done(
      static_cast<Completer<std::optional<std::filesystem::path>>*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  done->complete(std::move(chosen));
  // The completer is freed on return, so a later response must not reach this handler with the
  // same pointer.
  g_signal_handlers_disconnect_by_data(dialog, data);
  g_object_unref(dialog);  // the reference run() kept for the dialog's life
}

// Takes over the caller's reference to the dialog; the task completes only once the user responds.
Task<std::optional<std::filesystem::path>> run(GtkFileChooserNative* dialog) {
  auto done = std::make_unique<Completer<std::optional<std::filesystem::path>>>();
  auto task = done->task();
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), done.release());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return task;
}

}  // namespace

Task<std::optional<std::filesystem::path>> GtkFilePicker::openFile(std::string title) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  return run(dialog);
}

Task<std::optional<std::filesystem::path>> GtkFilePicker::saveLocation(std::string title, std::string suggestedName) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), activeWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName.c_str());
  return run(dialog);
}

Task<bool> GioUrlOpener::open(std::string url) {
  // gioCall runs this lambda before it returns, so borrowing url is enough.
  Task<GRef<GAsyncResult>> call = gioCall([&url](GAsyncReadyCallback cb, gpointer data) {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, cb, data);
  });
  auto result = co_await call;
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri_finish(result.get(), &error);
  // Frees the error if one was set; the caller learns only true or false.
  GErrorPtr owned(error);
  co_return opened;
}

std::shared_ptr<UrlOpener> platformUrlOpener() { return std::make_shared<GioUrlOpener>(); }

std::filesystem::path SystemTempDirs::temporaryDirectory() const { return g_get_tmp_dir(); }

}  // namespace ostrel
