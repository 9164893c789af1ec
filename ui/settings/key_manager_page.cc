/*
 * Shows the workspace's keys and runs the flows that generate, import, copy and remove them. Both
 * buttons start add, which holds the busy state around addSteps and turns its result or failure
 * into at most one message. The flows do not edit the list themselves: a change notice from the
 * workspace calls rebuild, which makes the rows anew. Adding and removing can outlast the page, so
 * they take a lifetime watch and a direct reference to the workspace before their first wait.
 */
#include "ui/settings/key_manager_page.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/async/worker.h"
#include "core/documents/documents.h"
#include "core/keys/private_keys.h"
#include "core/models/format_error.h"
#include "core/models/text_checks.h"
#include "core/text/utf16.h"
#include "ui/common.h"
#include "ui/settings/key_import.h"
#include "ui/width_clamp.h"

namespace ostrel {

namespace {

constexpr int kPageWidth = 640;
constexpr const char* kCopyTooltip = "Copy public key";
constexpr const char* kRemoveTooltip = "Remove private key";

void actionButton(Gtk::Button& button, const char* label, const char* icon, const char* kind) {
  button.set_label(label);
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.set_always_show_image(true);
  button.get_style_context()->add_class(kind);
}

Gtk::Label& rowText(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class(styleClass);
  label->set_xalign(0);
  // The page does not scroll sideways, so a long key name is cut with an ellipsis instead of
  // widening the row.
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  return *label;
}

// "ssh-ed25519", or "ssh-ed25519 · passphrase protected".
std::string keySubtitle(const KeyInfo& key) {
  const std::string_view line = key.publicKey;
  // Keeps what stands before the first space, the key type in an OpenSSH public key line. For
  // "ssh-ed25519 AAAA" the space is at 11, so 11 characters remain; without a space find yields
  // npos and the whole line is kept.
  std::string subtitle(line.substr(0, line.find(' ')));
  if (key.encrypted) subtitle += " · passphrase protected";
  return subtitle;
}

}  // namespace

KeyManager::KeyManager(Workspace& workspace, std::shared_ptr<FilePicker> filePicker)
    : workspace_(workspace), filePicker_(std::move(filePicker)) {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  get_style_context()->add_class("key-manager");

  actionButton(generate_, "Generate Ed25519 key", "dialog-password-symbolic", "filled");
  actionButton(import_, "Import OpenSSH key", "document-open-symbolic", "outlined");
  // Nothing waits for the flow a click starts, so add catches every failure of its steps itself.
  generate_.signal_clicked().connect([this] { (void)add(true); });
  import_.signal_clicked().connect([this] { (void)add(false); });
  // Side by side, or one above the other in a narrow window.
  auto* buttons = Gtk::manage(new Gtk::FlowBox());
  buttons->set_selection_mode(Gtk::SELECTION_NONE);
  buttons->set_homogeneous(false);
  buttons->set_column_spacing(12);
  buttons->set_row_spacing(10);
  buttons->set_max_children_per_line(2);
  for (Gtk::Button* button : {&generate_, &import_}) {
    buttons->add(*button);
    // FlowBox wraps each child in a cell of its own, so the parent to change exists only after
    // add().
    button->get_parent()->set_can_focus(false);  // the buttons take the focus, not their cells
  }
  column_.pack_start(*buttons, Gtk::PACK_SHRINK);

  progress_.set_margin_top(16);
  progress_.get_accessible()->set_name("Working on the key");
  // Keeps a show_all on the page from revealing the bar while no flow runs; setBusy decides when
  // it shows.
  progress_.set_no_show_all(true);
  column_.pack_start(progress_, Gtk::PACK_SHRINK);

  auto* heading = Gtk::manage(new Section("Identities"));
  heading->set_margin_top(24);
  column_.pack_start(*heading, Gtk::PACK_SHRINK);
  noKeys_.get_style_context()->add_class("muted");
  noKeys_.set_xalign(0);
  noKeys_.set_line_wrap(true);
  noKeys_.set_no_show_all(true);
  column_.pack_start(noKeys_, Gtk::PACK_SHRINK);
  column_.pack_start(list_, Gtk::PACK_SHRINK);

  column_.set_margin_start(20);
  column_.set_margin_end(20);
  column_.set_margin_top(8);
  column_.set_margin_bottom(24);
  auto* clamp = Gtk::manage(new WidthClamp(kPageWidth));
  clamp->add(column_);
  Gtk::ScrolledWindow::add(*clamp);

  // The callback uses the widgets through this. The subscription is declared after them and so is
  // destroyed before them.
  workspaceChanges_ = workspace_.listen([this] { rebuild(); });
  rebuild();
}

// The timer's lambda holds a plain this, which sigc++ does not track. If the page goes during a
// flow, the timer would otherwise pulse a destroyed bar.
KeyManager::~KeyManager() { pulsing_.disconnect(); }

void KeyManager::rebuild() {
  // Asked before the rows are deleted, as the focus goes with the row that held it.
  const bool focused = holdsFocus(list_);
  for (Gtk::Widget* old : list_.get_children()) {
    list_.remove(*old);
    delete old;  // gtkmm keeps a removed managed widget alive: ours to delete
  }
  for (const KeyInfo& key : workspace_.keys) list_.pack_start(keyPanel(key), Gtk::PACK_SHRINK);
  list_.show_all();
  noKeys_.set_visible(workspace_.keys.empty());
  // The row the user acted on may be gone: the keyboard stays on the page.
  if (focused && !list_.child_focus(Gtk::DIR_TAB_FORWARD)) column_.child_focus(Gtk::DIR_TAB_FORWARD);
}

Gtk::Widget& KeyManager::keyPanel(const KeyInfo& key) {
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(rowText(key.name, "title"), Gtk::PACK_SHRINK);
  texts->pack_start(rowText(keySubtitle(key), "subtitle"), Gtk::PACK_SHRINK);
  Gtk::Button& copying = iconButton("edit-copy-symbolic", kCopyTooltip);
  // Both handlers hold a copy of the key, so they do not depend on an element of workspace_.keys
  // staying in place.
  copying.signal_clicked().connect([this, key] { copy(key); });
  Gtk::Button& removing = iconButton("user-trash-symbolic", kRemoveTooltip);
  removing.signal_clicked().connect([this, key] { (void)remove(key); });
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  row->get_style_context()->add_class("list-row");
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(copying, Gtk::PACK_SHRINK);
  row->pack_start(removing, Gtk::PACK_SHRINK);
  return *Gtk::manage(new Panel(*row));
}

void KeyManager::setBusy(bool busy) {
  busy_ = busy;
  generate_.set_sensitive(!busy);
  import_.set_sensitive(!busy);
  progress_.set_visible(busy);
  // Dropped whichever way the state changes, so setting busy twice still leaves one timer running.
  pulsing_.disconnect();
  if (busy) {
    progress_.pulse();
    pulsing_ = Glib::signal_timeout().connect(
        [this] {
          progress_.pulse();
          return true;
        },
        120);
  }
}

Task<void> KeyManager::add(bool generate) {
  if (busy_) co_return;
  const LifetimeWatch watch = lifetime_.watch();
  setBusy(true);
  // Null means there is nothing to say. Otherwise it points to one of the class's constant
  // strings, which outlive the coroutine that yields them.
  const char* outcome = nullptr;
  try {
    Task<const char*> steps = addSteps(generate);
    outcome = co_await steps;
  } catch (...) {
    // Which step failed is not the user's business: every failure reads the same.
    outcome = kUnreadableKey;
  }
  // With the page gone there are no buttons to enable and nowhere to show the outcome; the
  // destructor has already stopped the timer.
  if (!watch.alive()) co_return;
  setBusy(false);
  if (outcome) message(*this, outcome);
}

// Yields null on success and also when the user cancels, so neither shows a message.
Task<const char*> KeyManager::addSteps(bool generate) {
  const LifetimeWatch watch = lifetime_.watch();
  // Once the user has answered, the key is made and stored even if the page
  // goes meanwhile: nothing below may reach the page after a wait unless it
  // is still there.
  Workspace& workspace = workspace_;
  if (!generate) {
    if (!filePicker_) throw std::runtime_error("no file dialogs are registered");
    Task<std::optional<Secret>> reading = Documents(filePicker_).importKey();
    std::optional<Secret> imported = co_await reading;
    // The form that follows needs the page, so a page closed while the file was being chosen ends
    // the import before anything is stored.
    if (!imported || !watch.alive()) co_return nullptr;
    Task<std::optional<KeyInfo>> importing =
        importKeyText(*this, workspace, std::move(*imported), "Import OpenSSH key");
    co_await importing;
    co_return nullptr;
  }

  Task<std::optional<Answers>> asking = fields(
      *this, "Generate Ed25519 key",
      {FieldSpec{.label = "Key name"}, FieldSpec{.label = "Passphrase (optional)", .obscure = true, .optional = true},
       FieldSpec{.label = "Confirm passphrase", .obscure = true, .optional = true}},
      "Generate");
  std::optional<Answers> answers = co_await asking;
  if (!answers) co_return nullptr;

  const std::string name(trim(answers->text(0)));
  if (name.empty() || hasControl(name)) throw FormatError("the key name is blank or holds a control character");
  // Two empty fields match and mean no passphrase. One filled and one empty differ, and the flow
  // ends before a key is generated.
  if (answers->values[1].view() != answers->values[2].view()) co_return kPassphrasesDiffer;
  std::optional<Secret> passphrase;
  if (!answers->values[1].empty()) passphrase = answers->values[1];
  // Runs off the main thread so that the window stays responsive and the progress bar keeps
  // moving. The lambda copies the name and passphrase, so the worker shares neither with this
  // coroutine.
  Task<Secret> generating = runInWorker([name, passphrase] { return generatePrivateKey(name, passphrase); });
  Secret keyText = co_await generating;
  answers.reset();  // the typed passphrases go now, not with the coroutine
  Task<KeyInfo> storing = workspace.addKey(name, std::move(keyText), std::move(passphrase));
  co_await storing;
  co_return nullptr;
}

void KeyManager::copy(const KeyInfo& key) {
  Gtk::Clipboard::get()->set_text(key.publicKey);
  message(*this, kCopied);
}

// Takes the key by value: the clicked row, and the copy in its handler, may be deleted by a
// rebuild while the question is open.
Task<void> KeyManager::remove(KeyInfo key) {
  const LifetimeWatch watch = lifetime_.watch();
  Workspace& workspace = workspace_;
  auto* question = Gtk::manage(new Gtk::Label("Remove " + key.name + " from this device?"));
  question->set_xalign(0);
  question->set_line_wrap(true);
  question->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  question->get_style_context()->add_class("dialog-body");
  Task<bool> asking = confirm(*this, "Remove private key?", *question, "Remove");
  const bool confirmed = co_await asking;
  if (!confirmed) co_return;
  Task<void> removing = workspace.removeKey(std::move(key));
  try {
    co_await removing;
  } catch (const std::exception&) {
    // The failure is reported only if the page is still there to show it; otherwise the removal
    // ends silently.
    if (watch.alive()) message(*this, kChangeNotSaved);
  }
}

}  // namespace ostrel
