// The host form holds one set of widgets for both of its shapes: the page
// (every field, "Save server" at the end of the scrolling column) and the
// quick-connect dialog (address, username and port, the options folded away,
// "Connect" in the dialog's button row). The form's state is its widgets
// plus the last submit's EndpointInputError, which lives until the next edit
// of an endpoint field. The form yields its Host once through a Completer;
// leaving it any other way (back, Escape, the page or dialog going away)
// yields nothing.
#include "ui/hosts/host_form.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/async/lifetime.h"
#include "core/sessions/jump_chain.h"
#include "core/sessions/session_book.h"
#include "core/storage/workspace.h"
#include "ui/app_bar.h"
#include "ui/common.h"
#include "ui/connection_guide.h"
#include "ui/hosts/host_form_fields.h"
#include "ui/modal_dialog.h"
#include "ui/navigator.h"
#include "ui/scope.h"
#include "ui/text_field.h"
#include "ui/width_clamp.h"

namespace ostrel {

namespace {

constexpr int kPageWidth = 640;
constexpr int kQuickWidth = 480;
// Below this much height for its content the dialog scrolls its button with
// the fields instead of keeping it in view.
constexpr int kPinnedButtonRoom = 90;
// What the dialog leaves free of its parent's height, above and below.
constexpr int kDialogOuterMargin = 24;

constexpr const char* kAddressHint = "192.0.2.10 or server.example.com";
constexpr const char* kUsernameHint = "e.g. deploy";
constexpr const char* kUseAgentNote = "Offer the keys of your running ssh-agent after this server's own key.";
constexpr const char* kForwardAgentNote =
    "The server's administrator can use your forwarded agent to sign in elsewhere as you while you are connected.";

Gtk::Button& textButton(const std::string& label, const char* icon) {
  auto* button = Gtk::manage(new Gtk::Button(label));
  button->get_style_context()->add_class("text");
  if (icon) {
    button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    button->set_always_show_image(true);
  }
  button->set_halign(Gtk::ALIGN_START);
  return *button;
}

Gtk::Label& rowLabel(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class(styleClass);
  label->set_xalign(0);
  label->set_line_wrap(true);
  return *label;
}

// A labelled drop-down: the label above the choices.
Gtk::Box& dropDownRow(const std::string& title, Gtk::ComboBoxText& choices) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  row->get_style_context()->add_class("host-form-choice");
  Gtk::Label& label = rowLabel(title, "host-form-choice-title");
  labelField(label, choices);
  row->pack_start(label, Gtk::PACK_SHRINK);
  row->pack_start(choices, Gtk::PACK_SHRINK);
  return *row;
}

// A switch with its title (and subtitle) beside it.
Gtk::Box& switchRow(const std::string& title, const std::optional<std::string>& subtitle, Gtk::Switch& toggle) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  row->get_style_context()->add_class("host-form-switch");
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  Gtk::Label& label = rowLabel(title, "host-form-switch-title");
  labelField(label, toggle);
  texts->pack_start(label, Gtk::PACK_SHRINK);
  if (subtitle) {
    Gtk::Label& note = rowLabel(*subtitle, "host-form-switch-subtitle");
    toggle.get_accessible()->set_description(*subtitle);
    texts->pack_start(note, Gtk::PACK_SHRINK);
  }
  toggle.set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(toggle, Gtk::PACK_SHRINK);
  return *row;
}

class HostForm : public Gtk::Box {
 public:
  HostForm(Workspace& workspace, SessionBook* book, std::optional<Host> host, bool quick, bool endpointLocked)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14),
        workspace_(workspace),
        book_(book),
        host_(std::move(host)),
        quick_(quick),
        address_(FieldSpec{.label = "Host or IP address", .hint = std::string(kAddressHint)}),
        username_(FieldSpec{.label = "SSH username", .hint = std::string(kUsernameHint)}),
        port_(FieldSpec{.label = "Port", .hint = std::string("22")}),
        label_(FieldSpec{.label = "Display name", .hint = std::string("Staging API")}),
        group_(FieldSpec{.label = "Group", .hint = std::string("Infrastructure")}) {
    get_style_context()->add_class("host-form");
    const HostFormValues initial = HostFormValues::from(host_);

    Gtk::Button& guide = textButton("Connection guide", "help-browser-symbolic");
    guide.signal_clicked().connect([this] { openGuide(); });
    pack_start(guide, Gtk::PACK_SHRINK);

    address_.entry().set_text(initial.address);
    address_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_EMAIL);
    address_.setHelp("You can also enter user@host.");
    username_.entry().set_text(initial.username);
    port_.entry().set_text(initial.port);
    port_.entry().set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    for (FieldView* field : {&address_, &username_, &port_}) {
      field->setReadOnly(endpointLocked);
      pack_start(*field, Gtk::PACK_SHRINK);
    }
    if (!quick_) {
      label_.entry().set_text(initial.label);
      group_.entry().set_text(initial.group);
      pack_start(label_, Gtk::PACK_SHRINK);
      pack_start(group_, Gtk::PACK_SHRINK);
    }
    followAddress();

    buildOptions(initial);
    if (quick_) {
      optionsToggle_ = &textButton("Connection options", "pan-down-symbolic");
      optionsToggle_->signal_clicked().connect([this] { showOptions(!options_.get_visible()); });
      pack_start(*optionsToggle_, Gtk::PACK_SHRINK);
    }
    pack_start(options_, Gtk::PACK_SHRINK);
    options_.set_no_show_all(true);
    showOptions(!quick_);

    if (!quick_ && host_) {
      Gtk::Button& forget = textButton("Forget saved password", nullptr);
      forget.signal_clicked().connect([this] { forgetPassword(); });
      pack_start(forget, Gtk::PACK_SHRINK);
    }

    if (!quick_) {
      submit_.set_label("Save server");
      submit_.set_image_from_icon_name("bookmark-new-symbolic", Gtk::ICON_SIZE_BUTTON);
      submit_.set_always_show_image(true);
      submit_.get_style_context()->add_class("filled");
      submit_.set_halign(Gtk::ALIGN_END);
      submit_.signal_clicked().connect([this] { submit(); });
      pack_start(submit_, Gtk::PACK_SHRINK);
    }
    // Entries scroll into view as the keyboard reaches them.
    signal_realize().connect([this] {
      for (Gtk::Widget* at = get_parent(); at; at = at->get_parent()) {
        if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(at)) {
          set_focus_vadjustment(scroller->get_vadjustment());
          break;
        }
      }
    });
    wireKeys();
  }

  ~HostForm() override {
    if (!done_.completed()) done_.complete(std::nullopt);
  }

  Task<std::optional<Host>> result() const { return done_.task(); }
  Gtk::Entry& addressEntry() { return address_.entry(); }

  // Parses the fields; on an input error shows it under its field and moves
  // there, otherwise (after saving, on the page) yields the host.
  void submit() {
    if (saving_ || done_.completed()) return;
    std::optional<Host> host;
    try {
      host = buildHost(values(), host_ ? std::optional<std::string>(host_->id) : std::nullopt);
    } catch (const EndpointInputError& error) {
      showError(error);
      return;
    }
    // A chain that comes back to where it started is refused here already;
    // a jump host deleted meanwhile stays chosen, as a missing key does.
    std::vector<Host> saved = workspace_.hosts;
    std::erase_if(saved, [&](const Host& h) { return h.id == host->id; });
    saved.push_back(*host);
    try {
      jumpChain(saved, *host);
    } catch (const JumpChainError& error) {
      if (error.loop) {
        message(*this, error.what());
        return;
      }
    }
    if (quick_) {
      yield(std::move(*host));
    } else {
      save(std::move(*host));
    }
  }

  // Yields nothing (the dialog was dismissed).
  void dismiss() {
    if (!done_.completed()) done_.complete(std::nullopt);
  }

  // Runs once the form has yielded its host: the page or dialog closes.
  std::function<void()> onYield;
  // Runs when the form's height changed without a new allocation asking for
  // it (options folded or unfolded, an error shown).
  std::function<void()> onResize;
  // Runs before the connection guide opens over the form.
  std::function<void(Gtk::Widget& guide)> onGuide;

 private:
  void buildOptions(const HostFormValues& initial) {
    options_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    options_.set_spacing(14);
    std::vector<std::string> environments = formEnvironments();
    // A stored environment the form does not offer stays as it is.
    if (std::find(environments.begin(), environments.end(), initial.environment) == environments.end()) {
      environments.push_back(initial.environment);
    }
    for (const std::string& environment : environments) environment_.append(environment);
    environments_ = environments;
    environment_.set_active(static_cast<int>(std::find(environments.begin(), environments.end(), initial.environment) -
                                             environments.begin()));
    options_.pack_start(dropDownRow("Environment", environment_), Gtk::PACK_SHRINK);

    identities_ = identityChoices(workspace_.keys, initial.keyId);
    for (const IdentityChoice& choice : identities_) identity_.append(choice.text);
    const auto chosen = std::find_if(identities_.begin(), identities_.end(),
                                     [&](const IdentityChoice& choice) { return choice.keyId == initial.keyId; });
    identity_.set_active(static_cast<int>(chosen - identities_.begin()));
    options_.pack_start(dropDownRow("SSH identity", identity_), Gtk::PACK_SHRINK);

    jumps_ =
        jumpChoices(workspace_.hosts, host_ ? std::optional<std::string>(host_->id) : std::nullopt, initial.jumpHostId);
    for (const JumpChoice& choice : jumps_) jump_.append(choice.text);
    const auto jump = std::find_if(jumps_.begin(), jumps_.end(),
                                   [&](const JumpChoice& choice) { return choice.hostId == initial.jumpHostId; });
    jump_.set_active(static_cast<int>(jump - jumps_.begin()));
    options_.pack_start(dropDownRow("Jump host", jump_), Gtk::PACK_SHRINK);

    tmux_.set_active(initial.tmux);
    options_.pack_start(switchRow("Keep shell in tmux", std::string("Requires tmux on the server."), tmux_),
                        Gtk::PACK_SHRINK);
    useAgent_.set_active(initial.useAgent);
    options_.pack_start(switchRow("Use SSH agent", std::string(kUseAgentNote), useAgent_), Gtk::PACK_SHRINK);
    forwardAgent_.set_active(initial.forwardAgent);
    options_.pack_start(switchRow("Forward SSH agent", std::string(kForwardAgentNote), forwardAgent_),
                        Gtk::PACK_SHRINK);
    if (!quick_) {
      favorite_.set_active(initial.favorite);
      options_.pack_start(switchRow("Favorite server", std::nullopt, favorite_), Gtk::PACK_SHRINK);
    }
  }

  void showOptions(bool shown) {
    if (shown) {
      for (Gtk::Widget* row : options_.get_children()) row->show_all();
      options_.show();
    } else {
      options_.hide();
    }
    if (optionsToggle_) {
      optionsToggle_->set_image_from_icon_name(shown ? "pan-up-symbolic" : "pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    }
    if (onResize) onResize();
  }

  void wireKeys() {
    address_.entry().signal_changed().connect([this] {
      clearError();
      followAddress();
    });
    username_.entry().signal_changed().connect([this] { clearError(); });
    port_.entry().signal_changed().connect([this] { clearError(); });
    // Enter: "go" submits, "next" moves on.
    address_.entry().signal_activate().connect([this] {
      if (addressUsername(address_.entry().get_text().raw())) {
        submit();
      } else {
        username_.entry().grab_focus();
      }
    });
    username_.entry().signal_activate().connect([this] {
      if (quick_) {
        submit();
      } else {
        port_.entry().grab_focus();
      }
    });
    port_.entry().signal_activate().connect([this] {
      if (quick_) {
        submit();
      } else {
        label_.entry().grab_focus();
      }
    });
    label_.entry().signal_activate().connect([this] { group_.entry().grab_focus(); });
    group_.entry().signal_activate().connect([this] { environment_.grab_focus(); });
  }

  // The username's help and hint name the address's username part.
  void followAddress() {
    const std::optional<std::string> inAddress = addressUsername(address_.entry().get_text().raw());
    username_.setHelp(inAddress ? "Username in address: " + *inAddress : "");
    username_.setHint(inAddress ? *inAddress : kUsernameHint);
  }

  FieldView& fieldOf(EndpointField field) {
    switch (field) {
      case EndpointField::address: return address_;
      case EndpointField::username: return username_;
      case EndpointField::port: break;
    }
    return port_;
  }

  void clearError() {
    if (!error_) return;
    fieldOf(*error_).setError(std::nullopt);
    error_.reset();
    if (onResize) onResize();
  }

  void showError(const EndpointInputError& error) {
    clearError();
    error_ = error.field();
    FieldView& field = fieldOf(error.field());
    field.setError(error.what(), error.field() == EndpointField::port ? 2 : 3);
    field.entry().grab_focus();
    if (onResize) onResize();
  }

  HostFormValues values() {
    HostFormValues values;
    values.address = address_.entry().get_text().raw();
    values.username = username_.entry().get_text().raw();
    values.port = port_.entry().get_text().raw();
    values.label = label_.entry().get_text().raw();
    values.group = group_.entry().get_text().raw();
    if (const int at = environment_.get_active_row_number(); at >= 0) values.environment = environments_.at(at);
    if (const int at = identity_.get_active_row_number(); at >= 0) values.keyId = identities_.at(at).keyId;
    values.favorite = favorite_.get_active();
    values.tmux = tmux_.get_active();
    if (const int at = jump_.get_active_row_number(); at >= 0) values.jumpHostId = jumps_.at(at).hostId;
    values.useAgent = useAgent_.get_active();
    values.forwardAgent = forwardAgent_.get_active();
    return values;
  }

  // A failed save leaves the form open, so the user can try again, and says so.
  Task<void> save(Host host) {
    saving_ = true;
    const LifetimeWatch shown = lifetime_.watch();
    SessionBook* book = book_;
    Task<void> saving = workspace_.saveHost(host);
    try {
      co_await saving;
    } catch (...) {
      if (shown.alive()) {
        saving_ = false;
        message(*this, kChangeNotSaved);
      }
      co_return;
    }
    if (book) book->updateProfile(host);
    if (!shown.alive()) co_return;
    saving_ = false;
    yield(std::move(host));
  }

  void yield(Host host) {
    done_.complete(std::optional<Host>(std::move(host)));
    if (onYield) onYield();
  }

  // The saved password of the stored endpoint (not the edited fields), for
  // the key its server is trusted with now.
  Task<void> forgetPassword() {
    const Endpoint endpoint = host_->endpoint;
    const LifetimeWatch shown = lifetime_.watch();
    Workspace& workspace = workspace_;
    Task<TrustEntries> reading = workspace.trust().entries();
    TrustEntries entries;
    try {
      entries = co_await reading;
    } catch (...) {
      co_return;  // nothing is known, so nothing is said
    }
    if (const auto found = entries.find(endpoint.trustId()); found != entries.end()) {
      Task<void> removing = workspace.vault().remove(endpoint.passwordId(found->second));
      co_await removing;
    }
    if (shown.alive()) message(*this, "Saved password cleared for " + endpoint.display() + ".");
  }

  void openGuide() {
    Navigator* navigator = Navigator::of(*this);
    if (!navigator) return;
    openConnectionGuide(*this);
    if (auto* guide = dynamic_cast<ConnectionGuide*>(&navigator->top()); guide && onGuide) onGuide(*guide);
  }

  Workspace& workspace_;
  SessionBook* book_;
  const std::optional<Host> host_;
  const bool quick_;
  FieldView address_, username_, port_, label_, group_;
  Gtk::Box options_;
  Gtk::Button* optionsToggle_ = nullptr;
  Gtk::ComboBoxText environment_;
  std::vector<std::string> environments_;
  Gtk::ComboBoxText identity_;
  std::vector<IdentityChoice> identities_;
  Gtk::ComboBoxText jump_;
  std::vector<JumpChoice> jumps_;
  Gtk::Switch tmux_, favorite_, useAgent_, forwardAgent_;
  Gtk::Button submit_;
  std::optional<EndpointField> error_;
  bool saving_ = false;
  Completer<std::optional<Host>> done_;
  Lifetime lifetime_;
};

Gtk::Widget& scrolling(Gtk::Widget& content) {
  auto* clamp = Gtk::manage(new WidthClamp(kPageWidth));
  clamp->add(content);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*clamp);
  return *scroller;
}

class HostFormPage : public PushedPage {
 public:
  HostFormPage(HostForm& form, bool adding) : PushedPage(adding ? "Add Server" : "Server profile", scrolling(form)) {
    get_style_context()->add_class("host-form-page");
    form.set_margin_start(20);
    form.set_margin_end(20);
    form.set_margin_top(8);
    form.set_margin_bottom(24);
    form.onYield = [this] {
      Navigator* navigator = Navigator::of(*this);
      if (navigator && &navigator->top() == this) navigator->pop();
    };
  }
};

class QuickConnectDialog : public ModalDialog {
 public:
  QuickConnectDialog(Gtk::Window& parent, Workspace& workspace)
      : ModalDialog(parent, "Quick Connect", kQuickWidth),
        form_(*Gtk::manage(new HostForm(workspace, nullptr, std::nullopt, true, false))) {
    get_style_context()->add_class("quick-connect");
    auto* note = Gtk::manage(new Gtk::Label("Open a shell now. Save the server from your session."));
    note->get_style_context()->add_class("dialog-note");
    note->set_xalign(0);
    note->set_line_wrap(true);
    body().pack_start(*note, Gtk::PACK_SHRINK);
    body().pack_start(form_, Gtk::PACK_SHRINK);
    Gtk::Button& connect = addButtons("Connect");
    connect.set_image_from_icon_name("utilities-terminal-symbolic", Gtk::ICON_SIZE_BUTTON);
    connect.set_always_show_image(true);
    connect.signal_clicked().connect([this] { form_.submit(); });
    form_.onYield = [this] { close(true); };
    form_.onResize = [this] { placeSubmit(); };
    form_.onGuide = [this](Gtk::Widget& guide) { standAsideFor(guide); };
    focusFirst(form_.addressEntry());
    parentResized_ = parent.signal_size_allocate().connect([this](Gtk::Allocation&) {
      // Not from inside the parent's allocation.
      Glib::signal_idle().connect_once(sigc::mem_fun(*this, &QuickConnectDialog::placeSubmit),
                                       Glib::PRIORITY_HIGH_IDLE);
    });
    placeSubmit();
  }

  ~QuickConnectDialog() override {
    parentResized_.disconnect();
    guideGone_.disconnect();
  }

  Task<std::optional<Host>> result() const { return form_.result(); }

 private:
  void finish(bool) override { form_.dismiss(); }

  // The button stays in view below the scrolling fields while the dialog has
  // room for it; with less, it scrolls with them.
  void placeSubmit() {
    if (closed()) return;
    int minimum = 0, header = 0, buttons = 0;
    if (Gtk::HeaderBar* bar = get_header_bar()) bar->get_preferred_height(minimum, header);
    const int room = parentWindow().get_allocated_height() - 2 * kDialogOuterMargin - header;
    const bool pinned = room >= kPinnedButtonRoom;
    Gtk::Box& row = buttonRow();
    if (pinned != (row.get_parent() == get_content_area())) {
      row.get_parent()->remove(row);  // gtkmm keeps the managed row alive
      if (pinned) {
        get_content_area()->pack_start(row, Gtk::PACK_SHRINK);
      } else {
        body().pack_start(row, Gtk::PACK_SHRINK);
      }
      row.show();
    }
    row.get_preferred_height(minimum, buttons);
    setMaxBodyHeight(pinned ? std::min(kMaxBodyHeight, room - buttons) : std::max(room, 0));
  }

  // A page can't show above a modal window: the dialog steps aside while the
  // guide is shown and comes back when the user leaves it.
  void standAsideFor(Gtk::Widget& guide) {
    hide();
    guideGone_.disconnect();
    guideGone_ = guide.signal_unmap().connect([this] {
      guideGone_.disconnect();
      if (!closed()) present();
    });
  }

  HostForm& form_;
  sigc::connection parentResized_;
  sigc::connection guideGone_;
};

}  // namespace

Task<std::optional<Host>> editHost(Gtk::Widget& context, std::optional<Host> host, bool endpointLocked) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) return readyTask(std::optional<Host>());
  Scope& scope = Scope::of(context);  // every view under a navigator has one
  const bool adding = !host;
  auto* form = Gtk::manage(new HostForm(scope.workspace(), scope.book(), std::move(host), false, endpointLocked));
  auto* page = Gtk::manage(new HostFormPage(*form, adding));
  Task<std::optional<Host>> result = form->result();
  navigator->push(*page);
  return result;
}

Task<std::optional<Host>> showQuickConnect(Gtk::Widget& context) {
  Gtk::Window* parent = dialogParent(context);
  if (!parent) {
    Completer<std::optional<Host>> failed;
    failed.fail(std::make_exception_ptr(std::logic_error("quick connect asked for a view that is in no window")));
    return failed.task();
  }
  Workspace& workspace = Scope::of(context).workspace();
  return openDialog<QuickConnectDialog>(*parent, workspace).result();
}

}  // namespace ostrel
