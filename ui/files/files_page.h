// The remote files page of one session tab: browse the server's directories
// over an SFTP channel of the tab's connection, upload a local file (picked,
// or dropped from the desktop), download a file and save it where the user
// chooses, create folders, rename entries, and open a terminal in a folder.
//
// The page is bound to the connection it was opened on: the tab's revision
// is captured when the page first shows, and once the tab disconnects or
// reconnects the page is offline for good. It owns its SFTP channel and the
// running transfer's control; closing the page cancels the transfer and
// closes the channel. Asynchronous steps check that the page still exists
// after every wait, and a listing counts only while it is the newest one.
// Main thread only.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/documents/documents.h"
#include "core/files/transfer_rate.h"
#include "core/notifier.h"
#include "core/sessions/session_tab.h"
#include "core/sftp/transfers.h"
#include "ui/app_bar.h"

namespace ostrel {

class Workspace;

class FilesPage : public PushedPage {
 public:
  static constexpr const char* kNoSftp = "Could not open SFTP on this server.";
  static constexpr const char* kUnreadable = "Could not read this directory. Check permissions.";
  static constexpr const char* kOffline = "This session disconnected. Reconnect in the terminal and reopen Files.";
  static constexpr const char* kEmpty = "This folder is empty.";
  static constexpr const char* kCannotOpen = "This item could not be opened.";
  static constexpr const char* kNameTaken = "A folder or link already uses that name.";
  static constexpr const char* kCancelled = "Transfer cancelled.";
  static constexpr const char* kConflict = "The destination already exists or changed. Refresh and try again.";
  static constexpr const char* kFailed = "Transfer failed. Check the connection, free space and permissions.";
  static constexpr const char* kInUse = "That name is already in use.";
  static constexpr const char* kChangeFailed =
      "The server could not complete this change. Check the name and permissions.";
  static constexpr const char* kDropOne = "Drop one file at a time to upload it.";
  static constexpr const char* kDropFolder = "Folders cannot be uploaded. Drop a single file.";
  static constexpr const char* kDropNotLocal = "Only files on this computer can be uploaded.";
  // The private folder a download waits in, in the system's temporary folder.
  static constexpr const char* kDownloadPrefix = "ostrel-download-";

  explicit FilesPage(std::shared_ptr<SessionTab> tab);
  ~FilesPage() override;

  // What the page shows now.
  const std::string& currentPath() const { return state_.path; }
  bool loading() const { return state_.loading; }
  bool busy() const { return state_.busy; }
  bool online() const;
  // Whether the running transfer was told to stop.
  bool cancelling() const { return state_.control && state_.control->cancelled; }
  // Controls, for tests and the gallery.
  Gtk::Button& refreshButton() { return *refresh_; }
  Gtk::Button& uploadButton() { return upload_; }
  Gtk::Button& newFolderButton() { return newFolder_; }
  Gtk::Button& terminalButton() { return terminal_; }
  Gtk::Button& cancelTransferButton() { return cancelTransfer_; }
  // The "Parent directory" row, or null when there is none.
  Gtk::Button* parentRow() const { return parentRow_; }
  // The row of the listed entry name, or null.
  Gtk::Button* entryRow(const std::string& name) const;
  // The item labelled action in the menu of entry name, or null.
  Gtk::MenuItem* entryAction(const std::string& name, const std::string& action) const;

  // A drop of text/uri-list URIs: one local file uploads as if picked.
  // Refused quietly while the page cannot act; several files, a folder or
  // a remote address say so in the message line. Returns whether an upload
  // started.
  bool dropUris(const std::vector<std::string>& uris);

 protected:
  void on_map() override;
  void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                             const Gtk::SelectionData& data, guint info, guint time) override;

 private:
  FilesPage(std::shared_ptr<SessionTab> tab, Gtk::Box& content);

  struct State {
    std::optional<int> revision;  // the tab's, captured when first shown
    std::shared_ptr<SftpChannel> sftp;
    std::string path = ".";
    std::string error;
    std::vector<SftpName> entries;
    bool loading = true;
    bool busy = false;
    int generation = 0;  // of the newest listing
    uint64_t transferred = 0;
    uint64_t total = 0;
    std::string status;
    std::shared_ptr<TransferControl> control;
  };
  enum class Ending { quietly, completed };
  struct Row {
    Gtk::Button* button = nullptr;
    std::unique_ptr<Gtk::Menu> menu;
  };

  // online, not busy and the channel open: what every action requires.
  bool canAct() const;
  Task<void> openChannel();
  Task<void> list(std::string path);
  Task<void> openEntry(SftpName entry);
  Task<void> upload(std::optional<PickedDocument> dropped);
  Task<Ending> uploadSteps(std::optional<PickedDocument>& picked, std::string& name,
                           std::shared_ptr<TransferControl> control);
  Task<void> download(std::string name);
  Task<Ending> downloadSteps(std::string name, std::filesystem::path& folder, std::shared_ptr<TransferControl> control);
  Task<void> changeName(std::optional<SftpName> entry);
  Task<void> askCancel();
  void openTerminal(const std::string& path);
  void refresh();

  // busy with a new transfer under control, showing status.
  void beginTransfer(std::shared_ptr<TransferControl> control, const std::string& status);
  void setStatus(const std::string& status);
  TransferProgress progress();
  // Logs the outcome of a transfer and gives the message to show, if any.
  // Static: the page may be gone by the time a transfer ends.
  static std::optional<std::string> transferOutcome(Workspace& workspace,
                                                    const std::shared_ptr<TransferControl>& control,
                                                    std::exception_ptr error, Ending ending, const std::string& done);
  // Ends the transfer on the page and shows what transferOutcome said.
  void endTransfer(const std::shared_ptr<TransferControl>& control, const std::optional<std::string>& said);

  void build();
  void sync();
  void syncTransfer();
  void rebuildRows();
  Gtk::Widget& entryWidget(const SftpName& entry, Row& row);

  std::shared_ptr<SessionTab> tab_;
  State state_;
  bool opening_ = false;
  bool asking_ = false;
  bool started_ = false;
  std::string shownPath_;  // what the rows were built for
  bool rowsStale_ = true;
  TransferRate rate_;

  Gtk::Box& content_;
  Gtk::Button* refresh_ = nullptr;
  Gtk::Box pathRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Label path_;
  Gtk::Box offlineRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Box errorRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Label errorText_;
  Gtk::ProgressBar loadingBar_;
  Gtk::Box actions_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button upload_;
  Gtk::Button newFolder_;
  Gtk::Button terminal_;
  Gtk::Box transferRow_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label transferTitle_;
  Gtk::ProgressBar transferBar_;
  Gtk::Label transferBytes_;
  Gtk::Label transferRate_;
  Gtk::Button cancelTransfer_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button* parentRow_ = nullptr;
  std::map<std::string, Row> rows_;
  Gtk::Label empty_;
  sigc::connection pulse_;

  Subscription bookChanges_;
  Lifetime lifetime_;
};

}  // namespace ostrel
