// Renders the program's look into PNG files for review: the brand marks, the
// backdrop, the server illustration online and offline, the shared views,
// every dialog of the connection prompts and the form, the transient
// message, the lock cover and the start screens, the snippets page and the
// settings pages. Windows are real (run it on
// a display, e.g. xvfb-run) and drawn offscreen into image surfaces.
//   ostrel-gallery <output folder>
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/bootstrap.h"
#include "app/ostrel_app.h"
#include "core/async/main_loop.h"
#include "core/async/timer.h"
#include "platform/linux/gtk_services.h"
#include "ui/appearance.h"
#include "ui/assets.h"
#include "ui/brand_art.h"
#include "ui/common.h"
#include "ui/connection_guide.h"
#include "ui/files/files_page.h"
#include "ui/home/session_card.h"
#include "ui/home/ssh_import_dialog.h"
#include "ui/hosts/host_form.h"
#include "ui/licenses.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/server_art.h"
#include "ui/settings/about_page.h"
#include "ui/settings/key_manager_page.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/terminal_preferences.h"
#include "ui/settings/trusted_hosts_page.h"
#include "ui/snippets/snippets_page.h"
#include "ui/terminal/terminal_screen.h"

namespace ostrel {
namespace {

// Set once by main before the first draw function runs; writePng puts each picture in this folder.
std::filesystem::path outDir;

// In-memory stores: the gallery never touches the user's files or keyring.
class MemoryStore : public PreferencesStore {
 public:
  // Each name reads as absent, so a workspace loaded over this store starts with nothing saved.
  std::optional<std::string> getString(const std::string&) const override { return std::nullopt; }
  // Runs change as if no value had been saved and hands back its result without keeping it. A
  // getString after an update therefore still returns nothing.
  Task<std::optional<std::string>> update(std::string, Change change) override {
    return readyTask(std::optional<std::string>(change(std::nullopt)));
  }
  // Nothing in this class fires changes_, so a listener is registered but is not called from here.
  Subscription listen(std::function<void()> listener) override { return changes_.listen(std::move(listener)); }
  // Completes at once with an empty pointer, since no other process can share a store that lives
  // in memory.
  Task<std::shared_ptr<void>> lockAcrossCopies() override { return readyTask(std::shared_ptr<void>()); }

 private:
  Notifier changes_;
};

// The flags choose how instance() ends, and they are read at the time of the call. Set them before
// handing the service to whatever loads from it. When several are set, hold wins over damaged and
// damaged over fail.
class MemoryService : public PreferencesService {
 public:
  bool hold = false;  // a load that never finishes
  bool fail = false;
  bool damaged = false;  // saved data that cannot be read
  Task<std::shared_ptr<PreferencesStore>> instance() override {
    // The task belongs to a member that nothing completes, so the caller goes on waiting for as
    // long as it holds the task.
    if (hold) return pending_.task();
    Completer<std::shared_ptr<PreferencesStore>> done;
    if (damaged) {
      // This failure has its own type, which sets it apart from the plain runtime_error below.
      // drawBootstrap takes a separate picture for each.
      done.fail(std::make_exception_ptr(PreferencesUnreadable(location())));
    } else if (fail) {
      done.fail(std::make_exception_ptr(std::runtime_error("locked")));
    } else {
      // A new store per call, so two workspaces never share one.
      done.complete(std::make_shared<MemoryStore>());
    }
    return done.task();
  }
  // Only text for the exception and for whoever displays it; nothing here opens a file at this
  // path.
  std::string location() const override { return "/home/ada/.config/com.veldrane.ostrel/preferences.json"; }
  Task<void> moveAside() override { return readyTask(); }

 private:
  Completer<std::shared_ptr<PreferencesStore>> pending_;
};

// The map is public so that a draw function can plant entries without going through the Secret
// interface. loadWorkspace does it to turn the lock on, drawKeyPages to fill and then damage the
// trusted hosts.
class MemoryVault : public SecureStore {
 public:
  std::map<std::string, std::string> entries;
  // An unknown name is an ordinary empty answer, not a failure. A known one stays in the map and
  // can be read again.
  Task<std::optional<Secret>> read(std::string name) override {
    auto found = entries.find(name);
    if (found == entries.end()) return readyTask(std::optional<Secret>());
    return readyTask(std::optional<Secret>(Secret(found->second)));
  }
  Task<void> write(std::string name, Secret value) override {
    // Copies the text out, because the view points into value, which ends with this call.
    entries[name] = std::string(value.view());
    return readyTask();
  }
  Task<void> remove(std::string name) override {
    entries.erase(name);
    return readyTask();
  }
};

// Drains the pending events three times with a pause after each, so a call takes at least 60 ms.
// One drain is not enough: it stops as soon as the queue is empty, while timers and the next frame
// may still be about to come due.
void settle() {
  // Let GTK map, lay out and draw whatever was just shown.
  for (int round = 0; round < 3; ++round) {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    g_usleep(20000);
  }
}

// cairomm throws when the file cannot be written and nothing here catches it, so a path is printed
// only for a picture that exists.
void writePng(const Cairo::RefPtr<Cairo::ImageSurface>& surface, const std::string& name) {
  const auto path = outDir / (name + ".png");
  surface->write_to_png(path.string());
  std::printf("%s\n", path.c_str());
}

// Works for a window or a dialog alike. The widget must still be shown when this is called, so
// callers hide their window only afterwards. Settling comes first because the allocated size is
// right only once GTK has laid the widget out.
void snapshot(Gtk::Widget& widget, const std::string& name) {
  settle();
  const int w = widget.get_allocated_width(), h = widget.get_allocated_height();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(surface);
  // Has the widget paint itself into the image instead of copying the screen, so windows lying
  // over it do not end up in the picture.
  gtk_widget_draw(widget.gobj(), cr->cobj());
  writePng(surface, name);
}

// Draws paint on the window colour, with a margin around it.
using Painter = std::function<void(const Cairo::RefPtr<Cairo::Context>&)>;

// The image is 32 pixels larger each way than the art: the 360 x 220 backdrop gives a 392 x 252
// file. The background fills the margin too, because it is painted before the origin moves.
void artwork(const std::string& name, int w, int h, const Painter& paint, Argb background = palette::kBackground) {
  constexpr int margin = 16;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w + 2 * margin, h + 2 * margin);
  auto cr = Cairo::Context::create(surface);
  setSourceArgb(cr, background);
  cr->paint();
  // From here on paint has its own top left corner at (0, 0) and need not know about the margin.
  cr->translate(margin, margin);
  paint(cr);
  writePng(surface, name);
}

void drawArtwork() {
  for (auto [part, name, width] : {std::tuple{BrandPart::symbol, "brand-symbol", 128.0},
                                   {BrandPart::wordmark, "brand-wordmark", 260.0},
                                   {BrandPart::lockup, "brand-lockup", 360.0},
                                   {BrandPart::lockup, "brand-lockup-150", 150.0}}) {
    // Rounded up, so a fractional height does not cut off the last row of the mark.
    const int h = static_cast<int>(std::ceil(brandHeight(part, width)));
    // part and width are structured bindings, which a C++17 lambda cannot capture by name, hence
    // the copies in the capture list.
    artwork(name, static_cast<int>(width), h,
            [part = part, width = width](const auto& cr) { paintBrand(cr, part, width); });
  }
  artwork(
      "brand-backdrop", 360, 220, [](const auto& cr) { paintBrandBackdrop(cr, 360, 220); }, palette::kRaised);
  // Resolved against the asset root that main sets earlier. Without the file only the server
  // pictures are left out; the function returns and the run goes on.
  const std::optional<std::string> bytes = readAsset("assets/brand/host-server.rgba");
  if (!bytes) {
    std::fprintf(stderr, "no server artwork asset\n");
    return;
  }
  // Built once and painted four times; size and online state are arguments of the painting, not
  // part of the mesh.
  const ServerMesh mesh = serverMeshFromRgba(*bytes);
  for (bool online : {true, false}) {
    for (int width : {168, 336}) {
      // The width is given and the height follows from the aspect ratio, rounded to the nearest
      // pixel.
      const int height = static_cast<int>(std::lround(width / ServerArt::kAspectRatio));
      artwork(
          std::string("server-") + (online ? "online-" : "offline-") + std::to_string(width), width, height,
          [&](const auto& cr) { paintServerMesh(cr, mesh, width, height, online); }, palette::kRaised);
    }
  }
}

// Owns what newWindow makes until the program ends. The draw functions only hide their windows, so
// widgets inside them outlive the function that built them. Anything those widgets still refer to
// must last as long, which is why some locals below are static.
std::vector<std::unique_ptr<Gtk::Window>> windows;

// The reference stays valid when later windows are added: the vector may move its pointers, but
// not the windows they own. The size is a default, so content that needs more room makes the
// window larger.
Gtk::Window& newWindow(int w, int h) {
  windows.push_back(std::make_unique<Gtk::Window>());
  Gtk::Window& window = *windows.back();
  window.set_default_size(w, h);
  window.set_title("Ostrel");
  return window;
}

// A window holding a navigator whose first page is first, under a scope
// of workspace and a message line, shown.
std::pair<Gtk::Window*, Navigator*> framedWindow(Workspace& workspace, int w, int h, Gtk::Widget& first) {
  Gtk::Window& window = newWindow(w, h);
  auto* navigator = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), first));
  // Without a transition a pushed page is in its final place at once, and a snapshot cannot catch
  // it halfway.
  navigator->set_transition_duration(0);
  // The nesting from the outside in is window, scope, message line, navigator. Pages and the
  // dialogs opened from them can thus reach the workspace and the message line through their
  // parents.
  auto* scope = Gtk::manage(new Scope(workspace, nullptr));
  auto* messages = Gtk::manage(new MessageHost());
  messages->add(*navigator);
  scope->add(*messages);
  window.add(*scope);
  window.show_all();
  return {&window, navigator};
}

// Null when no dialog is open. Callers that use the result without a check do so right after a
// step that opens a dialog or keeps one open.
Gtk::Window* newestDialog() {
  const auto dialogs = openDialogs();
  return dialogs.empty() ? nullptr : dialogs.back();
}

// Walks depth first and puts a parent before its children, so the result follows the order of the
// widget tree. The index used with entries() depends on that order.
void collect(Gtk::Widget& widget, std::vector<Gtk::Widget*>& out) {
  out.push_back(&widget);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) collect(*child, out);
  }
}

// Returns the first button whose whole label matches, or null. A button built around another
// widget has an empty label and is not found by the text it shows.
Gtk::Button* button(Gtk::Widget& root, const std::string& label) {
  std::vector<Gtk::Widget*> all;
  collect(root, all);
  for (Gtk::Widget* w : all) {
    if (auto* b = dynamic_cast<Gtk::Button*>(w); b && b->get_label() == label) return b;
  }
  return nullptr;
}

// Callers pick fields by position with at(), which throws if a form has fewer fields than
// expected. Classes derived from Gtk::Entry count as well, so adding one to a form shifts the
// positions after it.
std::vector<Gtk::Entry*> entries(Gtk::Widget& root) {
  std::vector<Gtk::Widget*> all;
  collect(root, all);
  std::vector<Gtk::Entry*> out;
  for (Gtk::Widget* w : all) {
    if (auto* e = dynamic_cast<Gtk::Entry*>(w)) out.push_back(e);
  }
  return out;
}

// Does nothing but settle when no dialog is open or it has no such button. Settling afterwards
// lets the dialog close, so the next newestDialog() does not find it again.
void cancelNewest() {
  if (Gtk::Window* dialog = newestDialog()) {
    if (Gtk::Button* cancel = button(*dialog, "Cancel")) cancel->clicked();
  }
  settle();
}

// The returned row is managed and belongs to no one yet; the caller has to put it in a container.
// The texts take the spare width, which pushes the environment label to the right edge.
Gtk::Widget& listRow(const std::string& title, const std::string& subtitle, const std::string& environment) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  row->get_style_context()->add_class("list-row");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* t = Gtk::manage(new Gtk::Label(title));
  t->get_style_context()->add_class("title");
  t->set_xalign(0);
  auto* s = Gtk::manage(new Gtk::Label(subtitle));
  s->get_style_context()->add_class("subtitle");
  s->get_style_context()->add_class("monospace");
  s->set_xalign(0);
  texts->pack_start(*t, Gtk::PACK_SHRINK);
  texts->pack_start(*s, Gtk::PACK_SHRINK);
  texts->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(*Gtk::manage(new EnvLabel(environment)), Gtk::PACK_SHRINK);
  return *row;
}

// Builds a page from the shared pieces alone, with neither workspace nor navigator, so the picture
// shows them apart from a real screen.
void drawCommonViews() {
  Gtk::Window& window = newWindow(520, 520);
  auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  page->get_style_context()->add_class("page");
  page->set_border_width(24);
  page->pack_start(*Gtk::manage(new Section("Favorites", true)), Gtk::PACK_SHRINK);
  page->pack_start(*Gtk::manage(new PanelRows({&listRow("web-1", "deploy@10.0.4.21:22", "Production"),
                                               &listRow("build box", "ci@build.internal:2222", "Staging"),
                                               &listRow("pi", "pi@192.168.1.40:22", "Development")})),
                   Gtk::PACK_SHRINK);
  page->pack_start(*Gtk::manage(new Section("Buttons")), Gtk::PACK_SHRINK);
  auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  // The second value of each pair is the style class, so the three buttons differ in styling only.
  for (auto [label, kind] : {std::pair{"Connect", "filled"}, {"Edit", "outlined"}, {"Forget", "text"}}) {
    auto* b = Gtk::manage(new Gtk::Button(label));
    b->get_style_context()->add_class(kind);
    buttons->pack_start(*b, Gtk::PACK_SHRINK);
  }
  page->pack_start(*buttons, Gtk::PACK_SHRINK);
  page->pack_start(*Gtk::manage(new Section("Panel")), Gtk::PACK_SHRINK);
  auto* inner = Gtk::manage(new Gtk::Label("A card with rounded corners, a thin border and a dark fill."));
  // Unwrapped, the label would ask for the width of the whole sentence and stretch the window.
  inner->set_line_wrap(true);
  inner->set_margin_start(16);
  inner->set_margin_end(16);
  inner->set_margin_top(16);
  inner->set_margin_bottom(16);
  inner->set_xalign(0);
  page->pack_start(*Gtk::manage(new Panel(*inner)), Gtk::PACK_SHRINK);
  window.add(*page);
  window.show_all();
  snapshot(window, "common-views");
  window.hide();
}

// Turns the asynchronous load into a plain call by running the main loop until the task is ready.
// Each call gets its own service and vault, so what one picture changes is not seen by the next.
// If the load fails, get() passes the failure on.
std::shared_ptr<Workspace> loadWorkspace(bool lockOn) {
  auto service = std::make_shared<MemoryService>();
  auto vault = std::make_shared<MemoryVault>();
  // Planted before the load starts, so the workspace finds the lock already on.
  if (lockOn) vault->entries["biometric-lock"] = "on";
  Task<std::shared_ptr<Workspace>> loading = Workspace::load(service, vault);
  while (!loading.ready()) Gtk::Main::iteration(true);
  return loading.get();
}

// One window carries the whole series. Each dialog is opened, pictured and cancelled before the
// next one opens; a dialog left open could be the one newestDialog() returns in a later step.
void drawRootAndDialogs() {
  auto workspace = loadWorkspace(false);
  Gtk::Window& window = newWindow(960, 640);
  auto* app = Gtk::manage(new OstrelApp(workspace));
  app->followWindowLifecycle(false);
  window.add(*app);
  window.show_all();
  snapshot(window, "root-home");

  message(app->navigator(), "Host saved");
  snapshot(window, "message");

  const Endpoint endpoint = Endpoint::parse("deploy@web-1.example.net:2222");
  // The call opens the dialog and returns a task for the answer. Only the dialog matters here; the
  // answer is never read.
  Task<std::optional<PasswordReply>> password = app->prompts().password(endpoint);
  snapshot(*newestDialog(), "prompt-password");
  // Submitting empty shows the field's error.
  button(*newestDialog(), "Connect")->clicked();
  // The empty password is refused and the dialog stays open, so this is the same dialog as before,
  // now with its error.
  snapshot(*newestDialog(), "prompt-password-empty");
  cancelNewest();

  Task<std::optional<Secret>> passphrase = app->prompts().passphrase("work laptop");
  snapshot(*newestDialog(), "prompt-passphrase");
  cancelNewest();

  ChallengeRequest request{
      "", "Enter the code from your authenticator app.", {{"Password:", false}, {"Verification code:", true}}};
  Task<std::optional<std::vector<Secret>>> challenge = app->prompts().challenge(endpoint, request);
  // One entry per prompt in the order of the request: index 0 is the password, index 1 the
  // verification code.
  auto typed = entries(*newestDialog());
  typed.at(0)->set_text("hunter2");
  typed.at(1)->set_text("492 113");
  snapshot(*newestDialog(), "prompt-challenge");
  cancelNewest();

  const std::string fingerprint = "SHA256:Qe3Wm0n8X5pZ3k1fHd0s7uVt2yLx9cR4bN6aJ8gT1oE";
  Task<bool> trust = app->prompts().trust(endpoint, "ssh-ed25519", fingerprint);
  snapshot(*newestDialog(), "prompt-trust");
  cancelNewest();

  Task<std::optional<Answers>> snippet =
      fields(app->navigator(), "New snippet",
             {FieldSpec{.label = "Name"}, FieldSpec{.label = "Command", .hint = std::string("tail -f {{file}}")}});
  // Only the name is filled in. The command stays empty, so Save below is refused and the dialog
  // remains for the error picture.
  entries(*newestDialog()).at(0)->set_text("Follow a log");
  snapshot(*newestDialog(), "fields-snippet");
  button(*newestDialog(), "Save")->clicked();
  snapshot(*newestDialog(), "fields-snippet-error");
  cancelNewest();

  auto* question = Gtk::manage(new Gtk::Label("web-1 and its saved password will be removed from this device."));
  question->set_line_wrap(true);
  question->set_xalign(0);
  question->get_style_context()->add_class("dialog-body");
  Task<bool> removing = confirm(app->navigator(), "Remove host?", *question, "Remove");
  snapshot(*newestDialog(), "confirm");
  cancelNewest();
  window.hide();
}

// Takes the cover twice: as it first appears, and again after an unlock attempt has ended with the
// cover still there.
void drawLockCover() {
  auto workspace = loadWorkspace(true);
  Gtk::Window& window = newWindow(960, 640);
  auto* app = Gtk::manage(new OstrelApp(workspace));
  app->followWindowLifecycle(false);
  window.add(*app);
  window.show_all();
  snapshot(window, "lock-cover");
  // Started only after the first picture. The loop below blocks for events until the attempt has
  // finished, so the second picture shows its outcome and not the attempt under way.
  Task<void> unlocking = app->unlock();
  while (!unlocking.ready()) Gtk::Main::iteration(true);
  snapshot(window, "lock-cover-unavailable");
  window.hide();
}

void drawBootstrap() {
  // Static because the Bootstrap widgets are built on these and stay in windows after this
  // function returns.
  static Services loading, failing, unreadable;
  auto held = std::make_shared<MemoryService>();
  // The flags are set before any Bootstrap exists, since instance() looks at them when it is
  // called.
  held->hold = true;
  loading.preferences = held;
  loading.secureStore = std::make_shared<MemoryVault>();
  auto broken = std::make_shared<MemoryService>();
  broken->fail = true;
  failing.preferences = broken;
  failing.secureStore = std::make_shared<MemoryVault>();
  auto damaged = std::make_shared<MemoryService>();
  damaged->damaged = true;
  unreadable.preferences = damaged;
  unreadable.secureStore = std::make_shared<MemoryVault>();
  // Pairs of pointers, so each Bootstrap gets one of the static objects above and not a copy made
  // for the loop.
  for (auto [services, name] : {std::pair{&loading, "bootstrap-loading"},
                                {&failing, "bootstrap-failed"},
                                {&unreadable, "bootstrap-unreadable"}}) {
    Gtk::Window& window = newWindow(960, 640);
    auto* bootstrap = Gtk::manage(new Bootstrap(*services));
    window.add(*bootstrap);
    window.show_all();
    snapshot(window, name);
    window.hide();
  }
}

void drawConnectionGuide() {
  Gtk::Window& window = newWindow(960, 900);
  // A plain button serves as the first page. It only gives openConnectionGuide a widget inside the
  // navigator to start from, so it must be in the window before that call.
  auto* opener = Gtk::manage(new Gtk::Button("Help"));
  auto* navigator = Gtk::manage(new Navigator(std::make_shared<NavigatorKey>(), *opener));
  navigator->set_transition_duration(0);
  window.add(*navigator);
  window.show_all();
  openConnectionGuide(*opener);
  snapshot(window, "connection-guide");
  window.hide();
}

void drawHostForm() {
  auto workspace = loadWorkspace(false);
  // Added before a form opens, so that the saved host further down, which names k1, refers to a
  // key that exists.
  workspace->keys.push_back(KeyInfo{"k1", "work laptop", "ssh-ed25519 AAAA", false});
  auto* opener = Gtk::manage(new Gtk::Button("Hosts"));
  auto [framedHost, navigator] = framedWindow(*workspace, 960, 900, *opener);
  Gtk::Window& window = *framedHost;

  Task<std::optional<Host>> adding = editHost(*opener);
  snapshot(window, "host-form-add");
  // Back to the first page, so the next form opens from the same place and not on top of this one.
  navigator->pop();

  // Every field has a value here, in contrast to the blank form pictured before.
  const Host saved{"h1", Endpoint::parse("deploy@192.0.2.10:2222"), "web-1", "Infrastructure", "Production", true, true,
                   "k1"};
  Task<std::optional<Host>> editing = editHost(*opener, saved);
  snapshot(window, "host-form-profile");
  navigator->pop();

  Task<std::optional<Host>> quick = showQuickConnect(*opener);
  // The first entry takes the address. It already names a user, which the error picture below
  // makes use of.
  entries(*newestDialog()).at(0)->set_text("deploy@192.0.2.10");
  snapshot(*newestDialog(), "quick-connect");
  button(*newestDialog(), "Connection options")->clicked();
  snapshot(*newestDialog(), "quick-connect-options");
  // The address says deploy and this field now says root. Connect does not accept the pair, so the
  // dialog stays open and shows the error.
  entries(*newestDialog()).at(1)->set_text("root");
  button(*newestDialog(), "Connect")->clicked();
  snapshot(*newestDialog(), "quick-connect-error");
  cancelNewest();
  window.hide();
}

// Sessions for the terminal pictures: connections that never open, whose
// tabs the picture then sets to the state it shows.
class SilentTransport : public SshTransport {
 public:
  // Each call gets a completer of its own that is never completed, so a tab using this transport
  // stays in its connecting state. The completers are held by pointer and do not move when the
  // vector grows.
  Task<Socket> openSocket(std::string, int, std::chrono::seconds, CancellationToken) override {
    pending_.push_back(std::make_unique<Completer<Socket>>());
    return pending_.back()->task();
  }
  // No socket is ever delivered, so there is nothing to build a client on.
  std::shared_ptr<SshClient> createClient(Socket, ClientConfig) override { return nullptr; }
  std::vector<Identity> decodeIdentity(const Secret&, const std::optional<Secret>&) const override { return {}; }

 private:
  std::vector<std::unique_ptr<Completer<Socket>>> pending_;
};

void drawTerminalScreen() {
  auto workspace = loadWorkspace(false);
  // Long enough that the connection attempts, which never finish, do not time out while the
  // pictures are being made.
  workspace->settings.timeout = 3600;
  // Static so that the pending sockets outlive this function, as the window and its app do.
  static auto transport = std::make_shared<SilentTransport>();
  Gtk::Window& window = newWindow(1280, 720);
  auto* app = Gtk::manage(new OstrelApp(workspace, platformLocalAuth(), transport));
  app->followWindowLifecycle(false);
  app->navigator().set_transition_duration(0);
  window.add(*app);
  window.show_all();
  SessionBook& book = *app->book();
  const auto host = [](const std::string& address, const std::string& label, const std::string& environment) {
    return Host{"id-" + address, Endpoint::parse(address), label, "", environment, false, false, std::nullopt};
  };
  auto web = book.add(host("deploy@web-1.example.net:2222", "", "Production"));
  auto build = book.add(host("ci@build.internal", "build box", "Staging"));
  auto pi = book.add(host("pi@192.168.1.40", "", "Development"));
  app->navigator().push(*Gtk::manage(new TerminalScreen()));

  // The tab is put into its state by hand, as no connection ever does it. The fields are set first
  // and the tab is selected afterwards, so the screen turns to a finished state.
  web->status = SessionStatus::online;
  web->shellKind = ShellKind::fresh;
  web->revision = 2;
  // Goes in as a raw terminal stream: each line needs \r as well as \n to start at the left, and
  // the escape sequences switch green on and back off.
  web->terminal.write(
      "Last login: Tue May  7 09:12:44 2024 from 10.0.4.1\r\n"
      "deploy@web-1:~$ systemctl status nginx --no-pager | head -3\r\n"
      "\x1b[32m\u25cf\x1b[0m nginx.service - A high performance web server\r\n"
      "     Loaded: loaded (/lib/systemd/system/nginx.service; enabled)\r\n"
      "     Active: \x1b[32mactive (running)\x1b[0m since Tue 2024-05-07 08:01:10 UTC\r\n"
      "deploy@web-1:~$ ");
  book.select(web);
  snapshot(window, "terminal-online");

  // Nothing was changed on this tab, so it still shows the attempt that SilentTransport keeps
  // open.
  book.select(pi);
  snapshot(window, "terminal-connecting");

  build->status = SessionStatus::offline;
  // The type of the stored exception tells the screen which failure to describe; compare the
  // changed host key below, which is offline in the same way.
  build->failure = std::make_exception_ptr(AuthenticationFailed());
  book.select(build);
  snapshot(window, "terminal-auth-failed");

  web->status = SessionStatus::offline;
  web->failure = std::make_exception_ptr(HostKeyChanged("SHA256:Qe3Wm0n8X5pZ3k1fHd0s7uVt2yLx9cR4bN6aJ8gT1oE",
                                                        "SHA256:u7Jd2Kq9Lm4Np1Rs8Tv5Wx3Yz6Ab0Cd2Ef4Gh7Ij9Kl"));
  book.select(web);
  snapshot(window, "terminal-host-key-changed");

  // The earlier failure is removed, leaving the retry count and a time four seconds ahead. That is
  // far longer than the short settling before the snapshot, so the countdown is still running in
  // the picture.
  build->failure = nullptr;
  build->retries = 2;
  build->retryAt = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  book.select(build);
  snapshot(window, "terminal-reconnecting");
  // Cleared so that no retry is left waiting while the last picture is made.
  build->retryAt.reset();

  window.resize(600, 720);
  for (int i = 4; i <= 12; ++i) book.add(host("ops@10.0.0." + std::to_string(i), "", "Development"));
  snapshot(window, "terminal-tabs-600");
  window.hide();
  // Ends the sessions, whose connections would otherwise stay pending.
  book.dispose();
}
// The home screen at each layout, without and with saved servers, and both
// forms of the session card for tabs made directly (no connection).
void drawHome() {
  auto empty = loadWorkspace(false);
  auto full = loadWorkspace(false);
  const char* groups[] = {"web", "DB", ""};
  const char* environments[] = {"Production", "Staging", "Development"};
  for (int i = 0; i < 12; ++i) {
    Host host{"h" + std::to_string(i),
              Endpoint::parse("deploy@10.0." + std::to_string(i / 3) + "." + std::to_string(10 + i) +
                              (i % 4 == 0 ? ":2222" : "")),
              i % 5 == 0 ? "" : (groups[i % 3][0] ? std::string(groups[i % 3]) : "app") + "-" + std::to_string(i),
              groups[i % 3],
              environments[i % 3],
              i == 2 || i == 7,
              false,
              std::nullopt};
    full->hosts.push_back(host);
  }
  // Two workspaces at four widths give eight pictures, from home-empty-420 to home-hosts-1200.
  // Each has its own window and app, but the four apps of a row share one workspace.
  for (auto [workspace, tag] : {std::pair{empty, "empty"}, {full, "hosts"}}) {
    for (int width : {420, 800, 1000, 1200}) {
      Gtk::Window& window = newWindow(width, 800);
      auto* app = Gtk::manage(new OstrelApp(workspace));
      app->followWindowLifecycle(false);
      window.add(*app);
      window.show_all();
      snapshot(window, std::string("home-") + tag + "-" + std::to_string(width));
      window.hide();
    }
  }

  // Static because the session cards hold these tabs in windows that outlive this function. The
  // same two tabs appear in all three card pictures.
  static std::vector<std::shared_ptr<SessionTab>> tabs;
  // The connecting tab has an empty label, which also picks its environment below: web-1 becomes
  // Production, the unnamed one Staging.
  for (auto [status, label] : {std::pair{SessionStatus::online, "web-1"}, {SessionStatus::connecting, ""}}) {
    auto tab = std::make_shared<SessionTab>(
        Host{"s" + std::to_string(tabs.size()), Endpoint::parse("deploy@10.0.4.21:2222"), label, "web",
             label[0] ? "Production" : "Staging", false, false, std::nullopt},
        std::nullopt);
    tab->status = status;
    tab->terminal.write(
        "Last login: Mon May  6 09:12:44 2024\r\ndeploy@web-1:~$ ls\r\nREADME.md  deploy.sh  src\r\n"
        "deploy@web-1:~$ ");
    tabs.push_back(tab);
  }
  for (auto [art, name, width] : {std::tuple{true, "session-cards-art", 420},
                                  {true, "session-cards-art-narrow", 260},
                                  {false, "session-cards-preview", 420}}) {
    Gtk::Window& window = newWindow(width, 200);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
    column->get_style_context()->add_class("page");
    column->set_border_width(16);
    for (const auto& tab : tabs) column->pack_start(*Gtk::manage(new SessionCard(tab, {}, art)), Gtk::PACK_SHRINK);
    window.add(*column);
    window.show_all();
    settle();
    snapshot(window, name);
    window.hide();
  }

  // Filled by hand instead of being read from the user's SSH files. The three hosts cover a known
  // key with an identity file, a jump host with a note in place of a key, and a host that is
  // already saved.
  SshImport plan;
  const auto imported = [&](const char* alias, const char* address, bool saved) {
    ImportedHost host(Host{"i" + std::string(alias), Endpoint::parse(address), alias, kImportGroup, "Development",
                           false, false, std::nullopt});
    host.alreadySaved = saved;
    return host;
  };
  plan.hosts.push_back(imported("bastion", "ops@bastion.example.net", false));
  // back() is the host pushed just above, so its extras have to be set before the next push.
  plan.hosts.back().identityFile = "/home/deploy/.ssh/id_ed25519";
  plan.hosts.back().knownKey = KnownHostKey{"ssh-ed25519", "SHA256:4dQWdYlPp0cD7u0Tt3Y9fKQmN1x0m5Vb2Xo8eJk3rAs"};
  plan.hosts.push_back(imported("db-1", "deploy@10.0.6.12:2222", false));
  plan.hosts.back().proxyJump = "bastion";
  plan.hosts.back().knownKeyNote = "known_hosts holds only an RSA key for it";
  plan.hosts.push_back(imported("web-1", "deploy@10.0.4.21:2222", true));
  plan.notes.push_back(ImportNote{"~/.ssh/config", 14, "Match host *.corp exec \"true\"", "Match blocks are not read"});
  plan.notes.push_back(
      ImportNote{"~/.ssh/known_hosts", 3, "@revoked * ssh-rsa AAAAB3Nza…", "revoked keys are never trusted"});
  // An empty window, there only as the parent of the dialog; it is never pictured itself.
  Gtk::Window& owner = newWindow(800, 700);
  owner.show_all();
  Task<std::optional<SshImportChoice>> choosing = chooseSshImport(owner, plan);
  settle();
  snapshot(*newestDialog(), "hosts-ssh-import");
  cancelNewest();
  owner.hide();
}

// ---- Files page pictures -------------------------------------------------
// A tab whose client answers the page from a fixed folder in memory. Writes
// go through (slowly, so the row has a speed) up to 40% of the file and then
// never complete, which holds an upload in progress.
class PictureSftp : public SftpChannel {
 public:
  // Multiplied before dividing, so the integer division loses less than one byte. For the 48 MiB
  // upload, 50331648 bytes, writes start to hang at offset 20132659.
  explicit PictureSftp(uint64_t uploadSize) : held_(uploadSize * 2 / 5) {}

  const std::map<std::string, std::string>& extensions() const override { return extensions_; }
  bool offersPosixRename() const override { return true; }
  // The page asks for "." to learn where it starts and gets the one folder that has a listing.
  // Other paths come back unchanged.
  Task<std::string> realpath(std::string path) override { return readyTask(path == "." ? "/srv/www" : path); }
  // This and the two calls below report that nothing exists, so an upload does not run into a file
  // of the same name.
  Task<SftpAttributes> lstat(std::string) override { return missing(); }
  Task<SftpAttributes> stat(std::string) override { return missing(); }
  Task<SftpAttributes> fstat(std::string) override { return missing(); }
  Task<std::vector<SftpName>> listDirectory(std::string path) override {
    // Any other folder exists and is empty, which is what the picture of an opened empty folder
    // relies on.
    if (path != "/srv/www") return readyTask(std::vector<SftpName>{});
    const auto entry = [](const char* name, uint32_t mode, uint64_t size) {
      SftpName n;
      n.filename = name;
      n.attrs.permissions = mode;
      n.attrs.size = size;
      return n;
    };
    // The leading octal digits of the mode give the type: 0100000 is a regular file, 040000 a
    // folder and 0120000 a symbolic link. The rest are the permissions.
    return readyTask(std::vector<SftpName>{
        entry("index.html", 0100644, 18432), entry("assets", 040755, 4096), entry("current", 0120777, 7),
        entry(".htaccess", 0100644, 312), entry("releases", 040755, 4096),
        entry("backup-2024-05.tar.gz", 0100644, 734003200), entry("empty", 040755, 4096),
        entry("README.md", 0100644, 2150), entry("logs", 0120777, 13), entry("favicon.ico", 0100644, 1150)});
  }
  Task<std::string> open(std::string, uint32_t, SftpAttributes) override { return readyTask(std::string("h")); }
  Task<std::string> read(std::string, uint64_t, uint32_t) override { return readyTask(std::string()); }
  // The offset alone decides the answer. Below held_ a write is confirmed after a delay; from
  // there on it stays open. The data is dropped, and nothing depends on the handle.
  Task<void> write(std::string, uint64_t offset, std::string) override {
    if (offset >= held_) {
      // Kept in a public member so that drawFilesPage can let go of these writes once it has
      // cancelled the upload.
      held.push_back(std::make_unique<Completer<void>>());
      return held.back()->task();
    }
    // Confirmed at a steady pace from the first write on.
    const auto now = std::chrono::steady_clock::now();
    // The clock starts with the first write and not with the object, so time spent on the earlier
    // pictures does not count towards the pace.
    if (!started_) started_ = now;
    // Spreads the writes below held_ over 1.6 seconds: one at half of held_ is due 800 ms after
    // the first. The 1600.0 makes the division a floating-point one; in integers the fraction
    // would be lost.
    const auto due = *started_ + std::chrono::milliseconds(static_cast<int>(1600.0 * offset / held_));
    // A write that is already late must not wait a negative time. now - now is a zero of the same
    // duration type, which std::max requires.
    return delay(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(due - now, now - now)));
  }
  Task<void> close(std::string) override { return readyTask(); }
  Task<void> rename(std::string, std::string) override { return readyTask(); }
  Task<void> posixRename(std::string, std::string) override { return readyTask(); }
  Task<void> remove(std::string) override { return readyTask(); }
  Task<void> mkdir(std::string, SftpAttributes) override { return readyTask(); }
  Task<SftpLimits> limits() override { return readyTask(SftpLimits{}); }
  void close() override {}

  std::vector<std::unique_ptr<Completer<void>>> held;

 private:
  // The co_return is never reached, but it makes this a coroutine. The exception therefore travels
  // in the returned task, as a server's refusal would, and is not thrown at the caller.
  static Task<SftpAttributes> missing() {
    throw SftpError(SftpStatus::noSuchFile, "");
    co_return SftpAttributes{};
  }
  std::map<std::string, std::string> extensions_;
  uint64_t held_;
  std::optional<std::chrono::steady_clock::time_point> started_;
};

// A connection that looks alive but offers only file transfer. Built with a null channel it
// refuses that too, which gives the error picture of the files page.
class PictureClient : public SshClient {
 public:
  explicit PictureClient(std::shared_ptr<PictureSftp> sftp) : sftp_(std::move(sftp)) {}
  Task<void> authenticated() override { return readyTask(); }
  // Stays pending while this client exists, so the connection does not appear to drop.
  Task<void> transportEnded() override { return ended_.task(); }
  void close() override {}
  Task<std::shared_ptr<ShellChannel>> openShell(PtySize, std::optional<std::string>) override {
    return refused<std::shared_ptr<ShellChannel>>();
  }
  Task<ExecResult> exec(std::string, std::function<void(std::string_view)>) override { return refused<ExecResult>(); }
  Task<std::shared_ptr<SftpChannel>> openSftp() override {
    if (!sftp_) return refused<std::shared_ptr<SftpChannel>>();
    return readyTask(std::shared_ptr<SftpChannel>(sftp_));
  }
  Task<Socket> openForward(std::string, int) override { return refused<Socket>(); }

 private:
  // Turns the throw into a failed task in the same way as PictureSftp::missing. T must be default
  // constructible for the co_return, although that line is not reached.
  template <class T>
  static Task<T> refused() {
    throw ChannelRefused("subsystem request failed");
    co_return T{};
  }
  std::shared_ptr<PictureSftp> sftp_;
  Completer<void> ended_;
};

// Answers without showing a dialog: opening always yields the given file, and saving yields no
// location, as if the user had changed their mind.
class PicturePicker : public FilePicker {
 public:
  explicit PicturePicker(std::filesystem::path file) : file_(std::move(file)) {}
  Task<std::optional<std::filesystem::path>> openFile(std::string) override { return readyTask(std::optional(file_)); }
  Task<std::optional<std::filesystem::path>> saveLocation(std::string, std::string) override {
    return readyTask(std::optional<std::filesystem::path>());
  }

 private:
  std::filesystem::path file_;
};

// Keeps the main loop turning for a fixed time. The iterations do not block, so it ends on time
// even when no event arrives, and the short sleep keeps it from spinning.
void runFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    g_usleep(10000);
  }
}

void drawFilesPage() {
  // 48 MiB, or 50331648 bytes. PictureSftp gets the same number, so its 40% matches the size of
  // the file on disk.
  constexpr uint64_t kUploadSize = 48ull << 20;
  const std::filesystem::path upload = std::filesystem::temp_directory_path() / "site-2024-05.tar.gz";
  // resize_file works only on an existing file, so an empty one is made first.
  std::ofstream(upload).close();
  std::filesystem::resize_file(upload, kUploadSize);  // sparse: nothing real is read
  auto workspace = loadWorkspace(false);
  static auto transport = std::make_shared<SilentTransport>();
  Gtk::Window& window = newWindow(1000, 720);
  auto* app = Gtk::manage(new OstrelApp(workspace, platformLocalAuth(), transport));
  app->followWindowLifecycle(false);
  app->navigator().set_transition_duration(0);
  // Set before any page asks for a file, so the upload button gets the prepared file at once and
  // no dialog opens.
  app->scope().setLocalFiles(std::make_shared<PicturePicker>(upload), std::make_shared<SystemTempDirs>());
  window.add(*app);
  window.show_all();
  SessionBook& book = *app->book();
  // Makes a tab that is online without a connection. A null sftp gives one whose file channel is
  // refused.
  const auto tabFor = [&](std::shared_ptr<PictureSftp> sftp, const char* environment) {
    auto tab = book.add(Host{"files", Endpoint::parse("deploy@web-1.example.net:2222"), "", "", environment, false,
                             false, std::nullopt});
    // Drops the attempt that never finishes before the client and state are set by hand, so it
    // cannot interfere with them.
    tab->attempt.reset();
    tab->client = std::make_shared<PictureClient>(std::move(sftp));
    tab->status = SessionStatus::online;
    tab->revision = 1;
    return tab;
  };
  auto sftp = std::make_shared<PictureSftp>(kUploadSize);
  auto tab = tabFor(sftp, "Production");
  auto* page = Gtk::manage(new FilesPage(tab));
  app->navigator().push(*page);
  snapshot(window, "files-listing");

  // Opens the folder of that name, for which PictureSftp returns an empty listing.
  page->entryRow("empty")->clicked();
  snapshot(window, "files-empty");

  page->uploadButton().clicked();
  // Longer than the 1.6 seconds over which writes are confirmed, so the upload has come to rest
  // near 40% when the picture is taken.
  runFor(std::chrono::milliseconds(2200));
  snapshot(window, "files-upload");
  // Cancelled before the writes are let go, so that their failure ends a cancelled upload and is
  // not reported as an error.
  page->cancelTransferButton().clicked();
  sftp->held.clear();  // the held writes fail, the upload ends cancelled
  settle();

  // The page was opened at revision 1, so the tab now stands for a newer connection than the one
  // the page belongs to.
  tab->revision = 2;  // reconnected since the page opened
  book.select(tab);
  snapshot(window, "files-offline");
  app->navigator().pop();

  // The null channel makes openSftp fail, so the page shows its error in place of a listing.
  auto refusing = tabFor(nullptr, "Staging");
  app->navigator().push(*Gtk::manage(new FilesPage(refusing)));
  snapshot(window, "files-error");
  app->navigator().pop();
  window.hide();
  book.dispose();
  // Comes last, after the upload has ended and the book is disposed, since the upload reads from
  // this file.
  std::filesystem::remove(upload);
}
// ---- end of files page pictures ------------------------------------------

// The key manager empty, with keys and busy; the trusted hosts empty, with
// entries and unreadable. Each page stands alone in a window of its own.
class SilentPicker : public FilePicker {
 public:
  // Both calls hand out the task of one completer that is never completed, so whoever asks stays
  // busy.
  Task<std::optional<std::filesystem::path>> openFile(std::string) override { return pending_.task(); }
  Task<std::optional<std::filesystem::path>> saveLocation(std::string, std::string) override { return pending_.task(); }

 private:
  Completer<std::optional<std::filesystem::path>> pending_;
};

void drawKeyPages() {
  auto vault = std::make_shared<MemoryVault>();
  Workspace workspace(std::make_shared<MemoryStore>(), DeviceVault(vault));
  auto picker = std::make_shared<SilentPicker>();
  std::vector<std::unique_ptr<Gtk::Window>> shown;  // before the workspace goes
  // Each page gets its own window, kept in shown and hidden again after the picture. A caller that
  // needs the page once more has to show it first.
  const auto picture = [&](Gtk::Widget& body, const char* title, const std::string& name) {
    shown.push_back(std::make_unique<Gtk::Window>());
    Gtk::Window& window = *shown.back();
    window.set_default_size(720, 520);
    window.add(*Gtk::manage(new PushedPage(title, body)));
    window.show_all();
    snapshot(window, name);
    window.hide();
  };

  picture(*Gtk::manage(new KeyManager(workspace, picker)), KeyManager::kTitle, "key-manager-empty");
  // Changed directly on the workspace, so a new KeyManager is built below to show the new list.
  workspace.keys = {
      KeyInfo{"k1", "deploy rsa", "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 deploy rsa", false},
      KeyInfo{"k2", "work laptop", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG work laptop", true},
  };
  auto* keys = Gtk::manage(new KeyManager(workspace, picker));
  picture(*keys, KeyManager::kTitle, "key-manager-keys");
  // picture has hidden the window, and a hidden one cannot be drawn for the busy state.
  shown.back()->show();
  button(*keys, "Import OpenSSH key")->clicked();  // the file dialog never answers
  snapshot(*shown.back(), "key-manager-busy");
  shown.back()->hide();

  picture(*Gtk::manage(new TrustedHosts(workspace.trust())), TrustedHosts::kTitle, "trusted-hosts-empty");
  // The names in this JSON object are themselves JSON, an array of host and port, hence the
  // escaped quotes. The values are the fingerprints.
  vault->entries[HostTrust::kEntry] =
      R"({"[\"web-1.example.net\",2222]":"SHA256:Qe3Wm0n8X5pZ3k1fHd0s7uVt2yLx9cR4bN6aJ8gT1oE",)"
      R"("[\"192.0.2.10\",22]":"SHA256:u7Jd2Kq9Lm4Np1Rs8Tv5Wx3Yz6Ab0Cd2Ef4Gh7Ij9Kl"})";
  picture(*Gtk::manage(new TrustedHosts(workspace.trust())), TrustedHosts::kTitle, "trusted-hosts-entries");
  // An object that is never closed is not valid JSON, so reading the entry fails and the page
  // shows that it cannot be read. The map is written directly, which is why each state gets a new
  // TrustedHosts.
  vault->entries[HostTrust::kEntry] = "{";
  picture(*Gtk::manage(new TrustedHosts(workspace.trust())), TrustedHosts::kTitle, "trusted-hosts-unreadable");
}

// The snippets page, its editor, delete question and parameter dialog; the
// settings section and each of its pages.
void drawSnippetsAndSettings() {
  // Registered before the licenses page is opened further down, so it has something to list.
  registerLicenses(fontLicenses());
  registerLicenses(libraryLicenses());
  auto workspace = loadWorkspace(false);
  // The three cover one placeholder, none, and two of which dst occurs twice. The last is the one
  // used for the parameter dialog.
  workspace->snippets = {
      {"s1", "Follow a service log", "journalctl -fu {{service}}"},
      {"s2", "Disk usage", "df -h"},
      {"s3", "Copy and list", "cp {{src}} {{dst}} && ls -l {{dst}}"},
  };
  workspace->keys = {{"k1", "work laptop", "ssh-ed25519 AAAA", false},
                     {"k2", "a key with a name far too long to fit in the drop-down", "ssh-ed25519 AAAA", true}};
  // Selects the key with the overlong name, so the drop-down has to show how it shortens it.
  workspace->settings.preferredKey = "k2";
  // Gives the diagnostics page two entries to show.
  workspace->log(Diagnostic::connectionStarted);
  workspace->log(Diagnostic::connected);

  const auto framed = [&](int w, int h, Gtk::Widget& first) {
    auto framing = framedWindow(*workspace, w, h, first);
    settle();
    return framing;
  };

  auto* snippets = Gtk::manage(new SnippetsPage());
  auto [snippetsWindow, snippetsNavigator] = framed(800, 640, *snippets);
  snapshot(*snippetsWindow, "snippets");
  Task<void> editing = editSnippet(*snippets, workspace->snippets[0]);
  snapshot(*newestDialog(), "snippet-editor");
  cancelNewest();
  // Static because the insert page built on it stays in a window after this function returns.
  static auto online = std::make_shared<SessionTab>(
      Host{"t1", Endpoint::parse("deploy@10.0.4.21:2222"), "web-1", "web", "Production", false, false, std::nullopt},
      std::nullopt);
  online->status = SessionStatus::online;
  Task<bool> inserting = insertSnippet(*snippets, workspace->snippets[2], online);
  snapshot(*newestDialog(), "snippet-parameters");
  cancelNewest();
  // Given a tab, the same page serves for inserting into that session. It is pushed over the plain
  // list and popped again before the list is pictured empty.
  auto* bound = Gtk::manage(new SnippetsPage(online));
  snippetsNavigator->push(*Gtk::manage(new PushedPage("Insert snippet", *bound)));
  settle();
  snapshot(*snippetsWindow, "snippets-insert-page");
  snippetsNavigator->pop();
  // A copy, so the list can be emptied for one picture and then put back for the rest of the
  // function.
  const auto saved = workspace->snippets;
  workspace->snippets.clear();
  (void)workspace->persist();
  settle();
  snapshot(*snippetsWindow, "snippets-empty");
  workspace->snippets = saved;
  (void)workspace->persist();
  snippetsWindow->hide();

  for (int width : {420, 1000}) {
    auto* settings = Gtk::manage(new SettingsPage());
    auto [window, navigator] = framed(width, 900, *settings);
    snapshot(*window, "settings-" + std::to_string(width));
    window->hide();
  }
  auto* settings = Gtk::manage(new SettingsPage());
  auto [window, navigator] = framed(800, 900, *settings);
  // open pushes a page and the lambda pops it after the picture, so each call starts from the
  // settings page. Use it only for things that push a page; a dialog would leave the navigator
  // with one pop too many.
  const auto page = [&, window = window, navigator = navigator](const std::string& name,
                                                                const std::function<void()>& open) {
    open();
    settle();
    snapshot(*window, name);
    navigator->pop();
  };
  page("settings-terminal-preferences", [&] { openTerminalPreferences(*settings); });
  page("settings-keyboard-row",
       [&] { (void)pushPage(*settings, "Keyboard row", scrolledPage(*Gtk::manage(new KeyRowSettings()))); });
  page("about", [&] { openAbout(*settings); });
  page("licenses", [&] { openLicenses(*settings); });
  page("privacy-policy", [&] { openPrivacyPolicy(*settings, nullptr); });
  // The rows are gathered into a list before the first click, so pages pushed and popped inside
  // the loop do not disturb the walk through the widget tree.
  for (LinkRow* row : [&] {
         std::vector<LinkRow*> rows;
         std::vector<Gtk::Widget*> all;
         collect(*settings, all);
         for (Gtk::Widget* w : all) {
           if (auto* r = dynamic_cast<LinkRow*>(w)) rows.push_back(r);
         }
         return rows;
       }()) {
    if (row->title() == "Diagnostics") page("settings-diagnostics", [row] { row->clicked(); });
    // This row opens a dialog and not a page, so it is handled here with cancelNewest() and does
    // not go through page().
    if (row->title() == "Keepalive interval") {
      row->clicked();
      snapshot(*newestDialog(), "settings-keepalive-dialog");
      cancelNewest();
    }
  }
  window->hide();
}

}  // namespace
}  // namespace ostrel

// Returns 2 for wrong arguments and 0 once the draw functions have run, even if the server artwork
// was missing. The order of the set-up matters: output folder, GTK, asset root, then fonts and
// theme, and only then the pictures.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  ostrel::outDir = argv[1];
  // Creates missing parent folders too and accepts a folder that already exists; pictures of the
  // same name are overwritten.
  std::filesystem::create_directories(ostrel::outDir);
  // Non-unique, so a second run does its own work and does not hand over to one already running.
  auto app = Gtk::Application::create("com.veldrane.ostrel.gallery", Gio::APPLICATION_NON_UNIQUE);
  // Registering starts the application and with it GTK, but run() is never called. The main loop
  // turns only where the draw functions drive it themselves.
  app->register_application();
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // Must come before the artwork is drawn, because readAsset is given paths relative to this root.
  ostrel::setAssetRoot(OSTREL_SOURCE_ASSETS);
  ostrel::registerAppFonts();
  ostrel::applyAppTheme();
  ostrel::drawArtwork();
  ostrel::drawCommonViews();
  ostrel::drawRootAndDialogs();
  ostrel::drawLockCover();
  ostrel::drawBootstrap();
  ostrel::drawConnectionGuide();
  ostrel::drawHostForm();
  ostrel::drawTerminalScreen();
  ostrel::drawHome();
  ostrel::drawFilesPage();
  ostrel::drawKeyPages();
  ostrel::drawSnippetsAndSettings();
  return 0;
}
