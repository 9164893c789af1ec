// The files page keeps its view state in one record (State) and rebuilds
// its widgets from it in sync(): the rows only when the listing changed,
// everything else (which rows show, what is enabled, the transfer row) on
// every change of the state or of the session book.
//
// Every coroutine takes a LifetimeWatch before its first wait and checks it
// after each one; what must happen after the page is gone (logging a
// transfer, removing the download folder, releasing a picked file) uses
// only the coroutine's own copies.
#include "ui/files/files_page.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/async/main_loop.h"
#include "core/files/remote_listing.h"
#include "core/models/format_error.h"
#include "core/models/text_checks.h"
#include "core/sessions/session_book.h"
#include "core/sftp/remote_path.h"
#include "core/storage/workspace.h"
#include "ui/common.h"
#include "ui/navigator.h"
#include "ui/scope.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Managed by GTK, so the image belongs to whichever container it is packed into. The pixel size
// overrides the size that ICON_SIZE_BUTTON would give.
Gtk::Image& icon(const char* name, int size = 16) {
  auto* image = Gtk::manage(new Gtk::Image());
  image->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(size);
  return *image;
}

// A button showing an icon and a text, named by the text.
void iconAndText(Gtk::Button& button, const char* iconName, const std::string& text) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  box->set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(icon(iconName), Gtk::PACK_SHRINK);
  box->pack_start(*Gtk::manage(new Gtk::Label(text)), Gtk::PACK_SHRINK);
  button.add(*box);
  // The text sits in a label inside a box, so the button has no label of its own to take a name
  // from; assistive tools get the name set here.
  button.get_accessible()->set_name(text);
}

// An icon button named by its tooltip.
void iconOnly(Gtk::Button& button, const char* iconName, const std::string& tooltip) {
  button.set_image_from_icon_name(iconName, Gtk::ICON_SIZE_BUTTON);
  nameByTooltip(button, tooltip);
}

// A notice row: an icon beside a wrapping text.
void noticeRow(Gtk::Box& row, const char* iconName, Gtk::Label& text) {
  row.get_style_context()->add_class("files-notice");
  auto& image = icon(iconName, 20);
  image.set_valign(Gtk::ALIGN_START);
  row.pack_start(image, Gtk::PACK_SHRINK);
  text.set_xalign(0);
  text.set_line_wrap(true);
  text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  row.pack_start(text, Gtk::PACK_EXPAND_WIDGET);
  // Kept out of show_all(), or the content_.show_all() that ends build() would reveal the notice
  // before sync() asks for it. That also makes show_all() skip the children, so they are shown one
  // by one below.
  row.set_no_show_all(true);
  for (Gtk::Widget* child : row.get_children()) child->show();
}

// The file case breaks out to the final return, which also serves a value outside the enum.
const char* kindIcon(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder: return "folder-symbolic";
    case EntryKind::link: return "insert-link-symbolic";
    case EntryKind::file: break;
  }
  return "text-x-generic-symbolic";
}

std::string subtitleOf(const SftpName& entry) {
  switch (entryKind(entry.attrs)) {
    case EntryKind::folder: return "Folder";
    case EntryKind::link: return "Symbolic link";
    case EntryKind::file: break;
  }
  // The size is optional in SFTP attributes; an entry that came without one reads as 0 bytes.
  return fileSize(entry.attrs.size.value_or(0));
}

// A row's face: icon, title and subtitle.
Gtk::Box& rowFace(const char* iconName, const std::string& title, const std::optional<std::string>& subtitle,
                  bool monospace) {
  auto* face = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
  face->pack_start(icon(iconName, 20), Gtk::PACK_SHRINK);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* name = Gtk::manage(new Gtk::Label(title));
  name->get_style_context()->add_class("title");
  if (monospace) name->get_style_context()->add_class("monospace");
  name->set_xalign(0);
  // Cutting in the middle keeps both the start of a long name and its extension readable.
  name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  texts->pack_start(*name, Gtk::PACK_SHRINK);
  // Without a subtitle the title stands alone, as in the "Parent directory" row.
  if (subtitle) {
    auto* sub = Gtk::manage(new Gtk::Label(*subtitle));
    sub->get_style_context()->add_class("subtitle");
    sub->set_xalign(0);
    texts->pack_start(*sub, Gtk::PACK_SHRINK);
  }
  face->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  return *face;
}

// A fresh private folder (mode 0700) for one download.
fs::path makeDownloadFolder(const fs::path& temporary) {
  // mkdtemp needs the six X characters at the very end and writes the chosen letters over them, so
  // on success pattern itself is the path of the new folder.
  std::string pattern = (temporary / (std::string(FilesPage::kDownloadPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw std::system_error(errno, std::generic_category(), "create the download folder in " + temporary.string());
  }
  return pattern;
}

// The local path of a file:// URI of this computer, or nullopt.
std::optional<fs::path> localFile(const std::string& uri) {
  gchar* host = nullptr;
  gchar* name = g_filename_from_uri(uri.c_str(), &host, nullptr);
  const bool local = name && (!host || std::string_view(host) == "localhost");
  std::optional<fs::path> out;
  if (local) out = fs::path(name);
  // Both strings are the caller's to free, and g_free accepts null, so the failed cases need no
  // branch of their own.
  g_free(name);
  g_free(host);
  return out;
}

}  // namespace

// Makes the content box first and delegates, because the PushedPage base and content_ must get the
// same box and the base is constructed before any member.
FilesPage::FilesPage(std::shared_ptr<SessionTab> tab)
    : FilesPage(std::move(tab), *Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL))) {}

FilesPage::FilesPage(std::shared_ptr<SessionTab> tab, Gtk::Box& content)
    : PushedPage("Files", content), tab_(std::move(tab)), content_(content) {
  get_style_context()->add_class("files-page");
  build();
  // The guard returns true to let the page go back. During a transfer it returns false, so the
  // page stays, and the question is asked separately; once the transfer has ended, going back
  // works again.
  bar().setBackGuard([this] {
    if (!state_.busy) return true;
    (void)askCancel();
    return false;
  });
  drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
  sync();
}

// A transfer may still be waiting when the page goes. It holds its own reference to the control,
// so the flag set here reaches it, and closing the channel makes its pending request fail instead
// of waiting on. The pulse timer is cut first because its handler uses this page.
FilesPage::~FilesPage() {
  pulse_.disconnect();
  if (state_.control) state_.control->cancelled = true;
  if (state_.sftp) {
    try {
      state_.sftp->close();
    } catch (...) {
      // Nothing is left to tell about a channel that is going away.
    }
  }
}

// Builds the widgets once, top to bottom. Parts that come and go are marked no_show_all, so the
// show_all() at the end leaves them hidden and sync() decides on them.
void FilesPage::build() {
  bar().setSubtitle(tab_->host.endpoint.display());
  refresh_ = Gtk::manage(new Gtk::Button());
  iconOnly(*refresh_, "view-refresh-symbolic", "Refresh files");
  refresh_->get_style_context()->add_class("text");
  refresh_->signal_clicked().connect([this] { refresh(); });
  bar().addAction(*refresh_);

  content_.get_style_context()->add_class("files-content");
  auto* env = Gtk::manage(new EnvLabel(tab_->host.environment));
  env->set_valign(Gtk::ALIGN_CENTER);
  pathRow_.get_style_context()->add_class("files-path-row");
  pathRow_.pack_start(*env, Gtk::PACK_SHRINK);
  path_.get_style_context()->add_class("monospace");
  path_.get_style_context()->add_class("files-path");
  path_.set_selectable(true);
  // A selectable label would otherwise take the keyboard focus; the mouse can still select the
  // path.
  path_.set_can_focus(false);
  path_.set_xalign(0);
  // Cuts at the start, so the end of a deep path, the folder being shown, stays visible.
  path_.set_ellipsize(Pango::ELLIPSIZE_START);
  pathRow_.pack_start(path_, Gtk::PACK_EXPAND_WIDGET);
  content_.pack_start(pathRow_, Gtk::PACK_SHRINK);

  noticeRow(offlineRow_, "network-offline-symbolic", *Gtk::manage(new Gtk::Label(kOffline)));
  content_.pack_start(offlineRow_, Gtk::PACK_SHRINK);
  noticeRow(errorRow_, "dialog-information-symbolic", errorText_);
  content_.pack_start(errorRow_, Gtk::PACK_SHRINK);

  loadingBar_.set_no_show_all(true);
  loadingBar_.set_pulse_step(0.1);
  loadingBar_.get_accessible()->set_name("Loading the folder");
  content_.pack_start(loadingBar_, Gtk::PACK_SHRINK);

  iconAndText(upload_, "send-to-symbolic", "Upload");
  upload_.get_style_context()->add_class("filled");
  // No document is passed, so uploadSteps() opens the picker; a drop passes its file instead.
  upload_.signal_clicked().connect([this] { (void)upload(std::nullopt); });
  iconOnly(newFolder_, "folder-new-symbolic", "New folder");
  newFolder_.get_style_context()->add_class("text");
  newFolder_.signal_clicked().connect([this] { (void)changeName(std::nullopt); });
  iconAndText(terminal_, "utilities-terminal-symbolic", "Open terminal here");
  terminal_.get_style_context()->add_class("text");
  terminal_.signal_clicked().connect([this] { openTerminal(state_.path); });
  actions_.get_style_context()->add_class("files-actions");
  actions_.pack_start(upload_, Gtk::PACK_SHRINK);
  actions_.pack_start(newFolder_, Gtk::PACK_SHRINK);
  actions_.pack_start(terminal_, Gtk::PACK_SHRINK);
  actions_.set_no_show_all(true);
  for (Gtk::Widget* child : actions_.get_children()) child->show_all();
  content_.pack_start(actions_, Gtk::PACK_SHRINK);

  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  transferTitle_.get_style_context()->add_class("title");
  transferTitle_.set_xalign(0);
  transferTitle_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  transferBar_.set_pulse_step(0.1);
  auto* figures = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  transferBytes_.get_style_context()->add_class("subtitle");
  transferRate_.get_style_context()->add_class("subtitle");
  figures->pack_start(transferBytes_, Gtk::PACK_SHRINK);
  figures->pack_end(transferRate_, Gtk::PACK_SHRINK);
  texts->pack_start(transferTitle_, Gtk::PACK_SHRINK);
  texts->pack_start(transferBar_, Gtk::PACK_SHRINK);
  texts->pack_start(*figures, Gtk::PACK_SHRINK);
  iconOnly(cancelTransfer_, "window-close-symbolic", "Cancel transfer");
  cancelTransfer_.get_style_context()->add_class("text");
  cancelTransfer_.set_valign(Gtk::ALIGN_CENTER);
  // Only raises the flag. The row stays until the running transfer has stopped and its coroutine
  // reaches endTransfer().
  cancelTransfer_.signal_clicked().connect([this] {
    if (state_.control) state_.control->cancelled = true;
  });
  transferRow_.get_style_context()->add_class("files-transfer");
  transferRow_.pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  transferRow_.pack_start(cancelTransfer_, Gtk::PACK_SHRINK);
  // syncTransfer() finds this panel as the parent of transferRow_, so the row has to remain its
  // direct child.
  auto* transferPanel = Gtk::manage(new Panel(transferRow_));
  transferPanel->set_no_show_all(true);
  // The panel is skipped by show_all(), so the row's contents are shown here; after that,
  // switching the panel's visibility is enough.
  transferRow_.show_all();
  content_.pack_start(*transferPanel, Gtk::PACK_SHRINK);

  auto* divider = Gtk::manage(new Gtk::Separator());
  divider->set_margin_top(8);
  content_.pack_start(*divider, Gtk::PACK_SHRINK);
  empty_.set_text(kEmpty);
  empty_.get_style_context()->add_class("muted");
  empty_.get_style_context()->add_class("files-empty");
  empty_.set_no_show_all(true);
  list_.get_style_context()->add_class("files-list");
  // empty_ lives in the same box as the rows; rebuildRows() keeps it when it clears the others and
  // moves it back to the end.
  list_.pack_start(empty_, Gtk::PACK_SHRINK);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(list_);
  content_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  content_.show_all();
}

// False until on_map() has recorded the revision. From then on the recorded revision is compared
// with the tab's present one, along with the tab's status.
bool FilesPage::online() const {
  return state_.revision && filesOnline(tab_->status, tab_->revision, *state_.revision);
}

// The gate for starting work on the channel. Callers that must not overlap a listing check
// state_.loading as well, and refresh() does without this gate because it may still have to open
// the channel.
bool FilesPage::canAct() const { return online() && !state_.busy && state_.sftp; }

// GTK maps a page again each time it comes back into view, so started_ limits the setup to the
// first time. The revision is stored before openChannel() because online() is false without it.
void FilesPage::on_map() {
  PushedPage::on_map();
  if (started_) return;
  started_ = true;
  state_.revision = tab_->revision;
  if (SessionBook* book = Scope::of(*this).book()) bookChanges_ = book->listen([this] { sync(); });
  (void)openChannel();
}

// With no channel yet, for instance after a failed opening, this tries to open one again. It may
// run during a listing; the newer listing then takes over by its generation.
void FilesPage::refresh() {
  if (!online() || state_.busy) return;
  if (!state_.sftp) {
    (void)openChannel();
  } else {
    (void)list(state_.path);
  }
}

// Opens the SFTP channel, then lists the first folder. opening_ turns away a second call while the
// first still waits, which would otherwise open two channels and drop one.
Task<void> FilesPage::openChannel() {
  if (opening_) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  // A copy of the pointer keeps the client alive across the wait, even if the tab lets go of it.
  std::shared_ptr<SshClient> client = tab_->client;
  if (!online() || !client) {
    state_.loading = false;
    sync();
    co_return;
  }
  opening_ = true;
  state_.loading = true;
  state_.error.clear();
  sync();
  std::shared_ptr<SftpChannel> sftp;
  try {
    Task<std::shared_ptr<SftpChannel>> opening = client->openSftp();
    sftp = co_await opening;
  } catch (...) {
    sftp = nullptr;
  }
  // The page may have gone, or the session dropped, while the channel was opening. A channel that
  // arrives too late is closed here, since nothing else holds it. The members are touched only if
  // the page still lives.
  if (!watch.alive() || !online()) {
    if (sftp) sftp->close();
    if (watch.alive()) {
      opening_ = false;
      state_.loading = false;
      sync();
    }
    co_return;
  }
  opening_ = false;
  if (!sftp) {
    state_.loading = false;
    // state_.sftp stays empty, so the refresh button leads back to openChannel() for another try.
    state_.error = kNoSftp;
    sync();
    co_return;
  }
  state_.sftp = sftp;
  // "." resolves to the folder the server starts the session in; list() replaces it by the full
  // path that realpath returns.
  Task<void> listing = list(".");
  co_await listing;
}

// Loads one folder into the state. Listings may overlap, and the latest call wins: if the first
// has generation 1 and a second raises it to 2, the first finds 1 != 2 on its return and changes
// nothing.
Task<void> FilesPage::list(std::string path) {
  const LifetimeWatch watch = lifetime_.watch();
  const int generation = ++state_.generation;
  // The watch is tested first, so state_ is not read once the page is gone.
  const auto current = [&] { return watch.alive() && generation == state_.generation; };
  state_.loading = true;
  state_.error.clear();
  sync();
  std::shared_ptr<SftpChannel> sftp = state_.sftp;
  try {
    // Thrown to land in the catch below, so a missing channel shows the same error as a folder
    // that cannot be read.
    if (!sftp) throw std::logic_error("no SFTP channel");
    Task<std::string> resolving = sftp->realpath(path);
    std::string canonical = co_await resolving;
    Task<std::vector<SftpName>> reading = sftp->listDirectory(canonical);
    std::vector<SftpName> names = co_await reading;
    // Path and entries change together, and only after both replies have come. If either fails,
    // the previous folder stays on show under the error.
    if (current()) {
      state_.path = std::move(canonical);
      state_.entries = listedEntries(std::move(names));
      // Needed when the same folder is read again: its path is unchanged, so comparing paths in
      // sync() would not notice the new entries.
      rowsStale_ = true;
    }
  } catch (...) {
    if (current()) state_.error = kUnreadable;
  }
  // An overtaken listing leaves the loading flag alone, since it now belongs to the newer one.
  if (!current()) co_return;
  state_.loading = false;
  sync();
}

// Takes the entry by value, because the row whose handler started this can be destroyed by a
// rebuild while it waits. A folder is listed and a file downloaded; a link depends on what it
// points to.
Task<void> FilesPage::openEntry(SftpName entry) {
  if (!canAct() || state_.loading) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  const std::string path = remoteJoin(state_.path, entry.filename);
  switch (entryKind(entry.attrs)) {
    case EntryKind::folder: {
      Task<void> listing = list(path);
      co_await listing;
      co_return;
    }
    case EntryKind::link: {
      std::optional<SftpAttributes> target;
      try {
        // SFTP stat follows the link, so these are the target's attributes, while the entry's own
        // describe the link.
        Task<SftpAttributes> resolving = state_.sftp->stat(path);
        target = co_await resolving;
      } catch (...) {
        target.reset();
      }
      if (!watch.alive()) co_return;
      // Reached by a link whose target is missing as well as by a failed request; the two are not
      // told apart.
      if (!target) {
        message(*this, kCannotOpen);
      } else if (target->isDirectory()) {
        Task<void> listing = list(path);
        co_await listing;
      } else {
        Task<void> downloading = download(entry.filename);
        co_await downloading;
      }
      co_return;
    }
    case EntryKind::file: break;
  }
  Task<void> downloading = download(entry.filename);
  co_await downloading;
}

// Runs before the transfer's first wait. Setting busy here makes canAct() false, which keeps a
// second transfer or a rename from starting meanwhile. With the total at 0 the bar pulses until
// the first progress report.
void FilesPage::beginTransfer(std::shared_ptr<TransferControl> control, const std::string& status) {
  state_.control = std::move(control);
  state_.busy = true;
  state_.transferred = 0;
  state_.total = 0;
  state_.status = status;
  rate_.reset();
  sync();
}

// Refreshes the transfer row alone, as the status appears nowhere else among the page's widgets.
void FilesPage::setStatus(const std::string& status) {
  state_.status = status;
  syncTransfer();
}

// The callback carries its own watch because the transfer can outlive the page and still report;
// such late reports are dropped.
TransferProgress FilesPage::progress() {
  return [this, watch = lifetime_.watch()](uint64_t done, uint64_t total) {
    if (!watch.alive()) return;
    state_.transferred = done;
    state_.total = total;
    rate_.report(TransferRate::Clock::now(), done);
    syncTransfer();
  };
}

// Logs how a transfer ended and returns the text to show, or nullopt to say nothing. It works from
// its arguments and touches no page state, because it also runs after the page is gone. An ending
// without error that is not completed, such as a dismissed picker, is neither logged nor shown.
std::optional<std::string> FilesPage::transferOutcome(Workspace& workspace,
                                                      const std::shared_ptr<TransferControl>& control,
                                                      std::exception_ptr error, Ending ending,
                                                      const std::string& done) {
  std::optional<std::string> said;
  if (!error) {
    if (ending == Ending::completed) {
      workspace.log(Diagnostic::transferCompleted);
      said = done;
    }
  } else {
    try {
      std::rethrow_exception(error);
    } catch (const TransferCancelled&) {
      workspace.log(Diagnostic::transferCancelled);
      said = kCancelled;
    } catch (const FileConflict&) {
      // A conflict is told to the user but not logged as a failure.
      said = kConflict;
    } catch (...) {
      // Closing the page closes the channel under a cancelled transfer,
      // which then fails on the closed channel: that is still a cancel.
      if (control->cancelled) {
        workspace.log(Diagnostic::transferCancelled);
        said = kCancelled;
      } else {
        workspace.log(Diagnostic::transferFailed);
        said = kFailed;
      }
    }
  }
  return said;
}

// Counterpart of beginTransfer(), called only while the page lives. The state is cleared and
// synced before the message, so the page is already usable when the message appears.
void FilesPage::endTransfer(const std::shared_ptr<TransferControl>& control, const std::optional<std::string>& said) {
  // Drops the control only if it is still the one of this transfer.
  if (state_.control == control) state_.control.reset();
  state_.busy = false;
  state_.transferred = 0;
  state_.total = 0;
  state_.status.clear();
  sync();
  if (said) message(*this, *said);
}

// Wraps uploadSteps() so that each way out, including an exception, passes through the same
// release, logging and clean-up. The order matters: release and log work without the page, then
// the watch is checked, then the page is updated.
Task<void> FilesPage::upload(std::optional<PickedDocument> dropped) {
  if (!canAct() || state_.loading) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  Workspace& workspace = Scope::of(*this).workspace();
  auto control = std::make_shared<TransferControl>();
  beginTransfer(control, "Choose a file");
  std::optional<PickedDocument> picked = std::move(dropped);
  std::string name;
  Ending ending = Ending::quietly;
  std::exception_ptr error;
  try {
    // The steps fill picked and name through references into this coroutine, which waits for them.
    // So the picked file can be released below even when they throw.
    Task<Ending> steps = uploadSteps(picked, name, control);
    ending = co_await steps;
  } catch (...) {
    error = std::current_exception();
  }
  if (picked) picked->release();
  const std::optional<std::string> said = transferOutcome(workspace, control, error, ending, "Uploaded " + name);
  if (!watch.alive()) co_return;
  endTransfer(control, said);
  // Shows the new file. A failed or abandoned upload leaves the listing as it is.
  if (!error && ending == Ending::completed) (void)list(state_.path);
}

Task<FilesPage::Ending> FilesPage::uploadSteps(std::optional<PickedDocument>& picked, std::string& name,
                                               std::shared_ptr<TransferControl> control) {
  const LifetimeWatch watch = lifetime_.watch();
  // A dropped file is already here and skips the picker.
  if (!picked) {
    Documents documents(Scope::of(*this).filePicker());
    Task<std::optional<PickedDocument>> picking = documents.pick();
    picked = co_await picking;
    if (!picked || !watch.alive()) co_return Ending::quietly;
  }
  name = safeFilename(picked->name);
  const std::string destination = remoteJoin(state_.path, name);
  // An own reference keeps the channel object alive through the waits, even if the page and its
  // state go.
  std::shared_ptr<SftpChannel> sftp = state_.sftp;
  Task<std::optional<SftpAttributes>> looking = remoteStat(sftp, destination);
  const std::optional<SftpAttributes> existing = co_await looking;
  if (!watch.alive()) co_return Ending::quietly;
  // Only a regular file can be overwritten; a folder of the same name ends the upload before any
  // question is asked.
  if (existing && !existing->isRegular()) {
    message(*this, kNameTaken);
    co_return Ending::quietly;
  }
  if (existing) {
    auto* body = Gtk::manage(new Gtk::Label(destination));
    body->set_xalign(0);
    body->set_line_wrap(true);
    body->set_line_wrap_mode(Pango::WRAP_CHAR);
    body->get_style_context()->add_class("dialog-body");
    body->get_style_context()->add_class("monospace");
    Task<bool> asking = confirm(*this, "Overwrite remote file?", *body, "Overwrite");
    const bool yes = co_await asking;
    if (!yes || !watch.alive()) co_return Ending::quietly;
  }
  setStatus("Uploading " + name);
  // The overwrite argument is true only when the file was found and the user agreed above; with
  // nothing found it is false.
  Task<void> sending = uploadFile(sftp, picked->file, destination, control, existing.has_value(), progress());
  co_await sending;
  co_return Ending::completed;
}

// Wraps downloadSteps() as upload() wraps its steps. The file goes to a private folder first and
// is then exported to the place the user picks.
Task<void> FilesPage::download(std::string entryName) {
  if (!canAct()) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  Workspace& workspace = Scope::of(*this).workspace();
  auto control = std::make_shared<TransferControl>();
  beginTransfer(control, "Preparing download");
  fs::path folder;
  std::string name = entryName;
  Ending ending = Ending::quietly;
  std::exception_ptr error;
  try {
    Task<Ending> steps = downloadSteps(entryName, folder, control);
    ending = co_await steps;
  } catch (...) {
    error = std::current_exception();
  }
  // Empty means the folder was never made. Otherwise it goes on success, failure and cancel alike;
  // this comes after the export has finished, since the export reads from it. Errors in removing
  // are ignored, so they cannot replace the transfer's own outcome.
  if (!folder.empty()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  const std::optional<std::string> said = transferOutcome(workspace, control, error, ending, "Downloaded " + name);
  if (watch.alive()) endTransfer(control, said);
}

Task<FilesPage::Ending> FilesPage::downloadSteps(std::string name, fs::path& folder,
                                                 std::shared_ptr<TransferControl> control) {
  const LifetimeWatch watch = lifetime_.watch();
  name = safeFilename(name);
  // Handed to the caller before the first byte arrives, so that a download that fails midway is
  // still cleaned up.
  folder = makeDownloadFolder(Scope::of(*this).tempDirs()->temporaryDirectory());
  const fs::path local = folder / name;
  setStatus("Downloading " + name);
  std::shared_ptr<SftpChannel> sftp = state_.sftp;
  Task<void> receiving = downloadFile(sftp, remoteJoin(state_.path, name), local, control, progress());
  co_await receiving;
  // Catches a cancel that came too late for the transfer to stop on it. It stands before the watch
  // check because the page's destructor raises the same flag, so closing the page counts as a
  // cancel and is logged.
  if (control->cancelled) throw TransferCancelled();
  if (!watch.alive()) co_return Ending::quietly;
  setStatus("Choose where to save " + name);
  Documents documents(Scope::of(*this).filePicker());
  Task<bool> saving = documents.exportFile(local, name);
  const bool saved = co_await saving;
  // When nothing was saved the download ends quietly, with no message and no completed entry in
  // the log.
  co_return saved ? Ending::completed : Ending::quietly;
}

// Creates a folder when entry is nullopt and renames that entry otherwise. Both ask for a name,
// make the change and list the folder again.
Task<void> FilesPage::changeName(std::optional<SftpName> entry) {
  if (!canAct() || state_.loading) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  const bool renaming = entry.has_value();
  Task<std::optional<Answers>> asking =
      fields(*this, renaming ? "Rename" : "New folder", {FieldSpec{"Name", renaming ? entry->filename : ""}},
             renaming ? "Rename" : "Create");
  const std::optional<Answers> answers = co_await asking;
  // canAct() is asked again because the session may have dropped while the dialog was open.
  if (!answers || !watch.alive() || !canAct()) co_return;
  const std::string directory = state_.path;
  std::shared_ptr<SftpChannel> sftp = state_.sftp;
  std::optional<std::string> failure;
  try {
    const std::string name = safeFilename(answers->text(0));
    const std::string target = remoteJoin(directory, name);
    // An unchanged name needs no request; without this, the check below would find the file itself
    // and offer to replace it.
    if (renaming && name == entry->filename) co_return;
    if (!renaming) {
      Task<void> making = sftp->mkdir(target);
      co_await making;
    } else {
      Task<std::optional<SftpAttributes>> looking = remoteStat(sftp, target);
      const std::optional<SftpAttributes> existing = co_await looking;
      if (!watch.alive()) co_return;
      if (existing) {
        // Replacing is offered only for one regular file over another. A folder in either place
        // ends the rename, so no folder is replaced.
        if (!existing->isRegular() || !entry->attrs.isRegular()) {
          message(*this, kInUse);
          co_return;
        }
        auto* body = Gtk::manage(new Gtk::Label(target));
        body->set_xalign(0);
        body->set_line_wrap(true);
        body->set_line_wrap_mode(Pango::WRAP_CHAR);
        body->get_style_context()->add_class("dialog-body");
        body->get_style_context()->add_class("monospace");
        Task<bool> replacing = confirm(*this, "Replace existing file?", *body, "Replace");
        const bool yes = co_await replacing;
        if (!yes || !watch.alive()) co_return;
      }
      const std::string from = remoteJoin(directory, entry->filename);
      // The plain RENAME refuses an existing target on most servers; the
      // user agreed to replace it, so take the atomic replace where offered.
      Task<void> moving =
          existing && sftp->offersPosixRename() ? sftp->posixRename(from, target) : sftp->rename(from, target);
      co_await moving;
    }
  } catch (const FormatError& e) {
    // A FormatError brings its own text for the user; other failures share one general message.
    failure = e.message();
  } catch (...) {
    failure = kChangeFailed;
  }
  if (!watch.alive()) co_return;
  if (failure) {
    message(*this, *failure);
    co_return;
  }
  Task<void> listing = list(directory);
  co_await listing;
}

// Started by the back guard. asking_ keeps repeated presses from stacking dialogs.
Task<void> FilesPage::askCancel() {
  if (asking_) co_return;
  asking_ = true;
  const LifetimeWatch watch = lifetime_.watch();
  auto* body = Gtk::manage(new Gtk::Label(state_.status));
  body->set_xalign(0);
  body->set_line_wrap(true);
  body->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  body->get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(*this, "Cancel the transfer?", *body, "Cancel transfer");
  const bool yes = co_await asking;
  if (!watch.alive()) co_return;
  asking_ = false;
  // The transfer may have ended while the question stood; its control is then gone and a yes has
  // no effect.
  if (yes && state_.control) state_.control->cancelled = true;
}

// Adds a session for the same host, starting in path, then leaves the files page.
void FilesPage::openTerminal(const std::string& path) {
  if (!canAct()) return;
  SessionBook* book = Scope::of(*this).book();
  if (!book) return;
  book->add(tab_->host, path);
  // Closed once the click that asked has returned: the page owns the button
  // (or menu item) whose handler runs now.
  postToMain([this, watch = lifetime_.watch()] {
    if (!watch.alive()) return;
    // By the time this runs another page may lie on top, and pop() would then remove that one
    // instead.
    if (Navigator* navigator = Navigator::of(*this); navigator && &navigator->top() == this) navigator->pop();
  });
}

// Returns true only when an upload was started. One local regular file is accepted; other drops
// get a message saying why not, except when the page cannot act or the list is empty.
bool FilesPage::dropUris(const std::vector<std::string>& uris) {
  if (!canAct() || state_.loading || uris.empty()) return false;
  if (uris.size() > 1) {
    message(*this, kDropOne);
    return false;
  }
  const std::optional<fs::path> file = localFile(uris.front());
  std::error_code ec;
  // The overload with an error code does not throw: a missing file yields a status that is neither
  // folder nor regular file and so ends at the last message.
  const fs::file_status status = file ? fs::status(*file, ec) : fs::file_status();
  // Tested before the regular-file check, which a folder would fail too and then get the less
  // fitting message.
  if (file && fs::is_directory(status)) {
    message(*this, kDropFolder);
    return false;
  }
  if (!file || !fs::is_regular_file(status)) {
    message(*this, kDropNotLocal);
    return false;
  }
  (void)upload(PickedDocument{*file, file->filename().string(), false});
  return true;
}

void FilesPage::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data,
                                      guint, guint) {
  // GTK finishes the drop itself (DEST_DEFAULT_ALL).
  std::vector<std::string> uris;
  for (const Glib::ustring& uri : data.get_uris()) uris.push_back(uri.raw());
  dropUris(uris);
}

// The pointer is good only until the next rebuildRows(), which destroys the rows.
Gtk::Button* FilesPage::entryRow(const std::string& name) const {
  const auto found = rows_.find(name);
  return found == rows_.end() ? nullptr : found->second.button;
}

// Matches the visible label, so it gives null for an action the entry lacks, such as "Download" on
// a folder.
Gtk::MenuItem* FilesPage::entryAction(const std::string& name, const std::string& action) const {
  const auto found = rows_.find(name);
  if (found == rows_.end()) return nullptr;
  for (Gtk::Widget* child : found->second.menu->get_children()) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(child);
    if (item && item->get_label() == action) return item;
  }
  return nullptr;
}

// Builds one line and fills row with its button and menu. The handlers hold copies of the entry or
// its name, so they do not depend on state_.entries, which a new listing replaces.
Gtk::Widget& FilesPage::entryWidget(const SftpName& entry, Row& row) {
  const EntryKind kind = entryKind(entry.attrs);
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  row.button = Gtk::manage(new Gtk::Button());
  row.button->get_style_context()->add_class("flat");
  row.button->get_style_context()->add_class("list-row");
  row.button->get_style_context()->add_class("files-row");
  row.button->add(rowFace(kindIcon(kind), entry.filename, subtitleOf(entry), true));
  row.button->get_accessible()->set_name(entry.filename);
  row.button->signal_clicked().connect([this, entry] { (void)openEntry(entry); });
  line->pack_start(*row.button, Gtk::PACK_EXPAND_WIDGET);

  // A menu is not packed into the line, so the Row owns it and destroys it when rows_ is cleared.
  row.menu = std::make_unique<Gtk::Menu>();
  row.menu->get_style_context()->add_class("files-menu");
  const auto add = [&](const std::string& label, std::function<void()> action) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label);
    item->signal_activate().connect(std::move(action));
    row.menu->append(*item);
  };
  add("Rename", [this, entry] { (void)changeName(entry); });
  if (kind == EntryKind::folder) {
    // The path is read when the item is chosen. sync() rebuilds the rows whenever the path
    // changes, so it is still the folder that holds this entry.
    add("Open terminal here", [this, name = entry.filename] { openTerminal(remoteJoin(state_.path, name)); });
  } else {
    add("Download", [this, name = entry.filename] { (void)download(name); });
  }
  row.menu->show_all();
  auto* more = Gtk::manage(new Gtk::MenuButton());
  more->get_style_context()->add_class("tile-menu");
  nameByTooltip(*more, "Actions for " + entry.filename);
  more->set_valign(Gtk::ALIGN_CENTER);
  // A menu button starts out with an arrow as its child and can hold only one, so that goes before
  // the icon is added.
  if (more->get_child()) more->remove();
  more->add(icon("view-more-symbolic"));
  more->set_popup(*row.menu);
  line->pack_start(*more, Gtk::PACK_SHRINK);
  return *line;
}

void FilesPage::rebuildRows() {
  for (Gtk::Widget* child : list_.get_children()) {
    // empty_ is a member of the page, not a managed row, and is reused for each listing.
    if (child != &empty_) list_.remove(*child);
  }
  rows_.clear();
  parentRow_ = nullptr;
  shownPath_ = state_.path;
  // The root has no parent, and "." is a path not yet resolved, so neither gets a parent row.
  if (state_.path != "/" && state_.path != ".") {
    parentRow_ = Gtk::manage(new Gtk::Button());
    parentRow_->get_style_context()->add_class("flat");
    parentRow_->get_style_context()->add_class("list-row");
    parentRow_->get_style_context()->add_class("files-row");
    parentRow_->add(rowFace("go-up-symbolic", "Parent directory", std::nullopt, false));
    parentRow_->get_accessible()->set_name("Parent directory");
    parentRow_->signal_clicked().connect([this] {
      if (canAct() && !state_.loading) (void)list(remoteDirname(state_.path));
    });
    list_.pack_start(*parentRow_, Gtk::PACK_SHRINK);
    parentRow_->show_all();
  }
  for (const SftpName& entry : state_.entries) {
    Row& row = rows_[entry.filename];
    Gtk::Widget& line = entryWidget(entry, row);
    list_.pack_start(line, Gtk::PACK_SHRINK);
    line.show_all();
  }
  list_.reorder_child(empty_, -1);
  rowsStale_ = false;
}

// Brings the widgets in line with the state and can be called at any time, as it changes nothing
// of the session or the transfer. The rows are rebuilt first where needed, so that the sensitivity
// set afterwards reaches the new ones.
void FilesPage::sync() {
  const bool isOnline = online();
  const bool idle = isOnline && !state_.busy && !state_.loading;
  path_.set_text(state_.path);
  // Before the first map there is no revision, and a page that has not started yet should not
  // claim to be offline.
  offlineRow_.set_visible(state_.revision.has_value() && !isOnline);
  errorText_.set_text(state_.error);
  errorRow_.set_visible(!state_.error.empty());
  loadingBar_.set_visible(state_.loading);
  actions_.set_visible(isOnline && state_.sftp);
  for (Gtk::Button* b : {&upload_, &newFolder_, &terminal_}) b->set_sensitive(idle);
  // Stays enabled during a listing, unlike the actions above, so a slow one can be started over.
  refresh_->set_sensitive(isOnline && !state_.busy);

  if (rowsStale_ || shownPath_ != state_.path) rebuildRows();
  if (parentRow_) parentRow_->set_sensitive(idle);
  // The parent is the whole line, so the entry's menu button is disabled along with its main
  // button.
  for (auto& [name, row] : rows_) row.button->get_parent()->set_sensitive(idle);
  // Shown only for a folder that was read and holds nothing; while loading or after an error, an
  // empty list does not mean an empty folder.
  empty_.set_visible(!state_.loading && state_.entries.empty() && state_.error.empty());
  syncTransfer();
}

void FilesPage::syncTransfer() {
  if (Gtk::Widget* panel = transferRow_.get_parent()) panel->set_visible(state_.busy);
  transferTitle_.set_text(state_.status);
  transferBytes_.set_text(fileSize(state_.transferred) + " / " + fileSize(state_.total));
  // The bar gives its fraction as its value; its name and description say of what.
  transferBar_.get_accessible()->set_name(state_.status);
  transferBar_.get_accessible()->set_description(transferBytes_.get_text());
  // Without a known total there is no fraction, and dividing by 0 is avoided; the bar pulses
  // instead.
  const bool determinate = state_.total >= 1;
  if (determinate) {
    const double fraction = static_cast<double>(state_.transferred) / static_cast<double>(state_.total);
    // With 256 of 1024 bytes the bar stands at 0.25. If more arrives than was announced, say 1100
    // of 1000, the 1.1 is held at 1.
    transferBar_.set_fraction(std::clamp(fraction, 0.0, 1.0));
  }
  transferRate_.set_text(state_.busy ? rateText(rate_.bytesPerSecond(), rate_.remaining(state_.total)) : "");
  // One timer serves both bars. It starts when either needs to pulse and stops when neither does;
  // the connected() tests keep repeated calls, one for each progress report, from adding further
  // timers.
  const bool pulsing = state_.loading || (state_.busy && !determinate);
  if (pulsing && !pulse_.connected()) {
    pulse_ = Glib::signal_timeout().connect(
        [this] {
          if (state_.loading) loadingBar_.pulse();
          if (state_.busy && state_.total < 1) transferBar_.pulse();
          // Returning true keeps the timeout repeating, here every 120 ms, until it is
          // disconnected.
          return true;
        },
        120);
  } else if (!pulsing && pulse_.connected()) {
    pulse_.disconnect();
  }
}

}  // namespace ostrel
