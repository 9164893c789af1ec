/*
 * Builds a modal dialog from an import plan and turns the user's ticks into a choice. The
 * constructor reads the plan once, adding a checkbox and detail line per host, then an optional
 * trust box and a folded list of notes. Boxes are stored in plan order, so a box's position
 * doubles as the host's index in the result. The outcome travels through a completer: finish fills
 * it with the choice or with nothing, and the destructor supplies nothing if neither has happened
 * yet.
 */
#include "ui/home/ssh_import_dialog.h"

#include <algorithm>
#include <stdexcept>

#include "core/async/task.h"
#include "ui/common.h"
#include "ui/modal_dialog.h"

namespace ostrel {

namespace {

constexpr int kDialogWidth = 560;

// The label is managed, so the caller must pack it into a container, which then owns it. Wrapping
// may break inside a word, which keeps long unbroken text such as a fingerprint from forcing the
// width.
Gtk::Label& textLine(const std::string& text, const char* styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_max_width_chars(60);
  label->get_style_context()->add_class(styleClass);
  return *label;
}

// Optional parts are appended only when present, for example " · via bastion · key id_ed25519";
// the key shows its file name without the directory. A known key takes precedence over the note
// about one.
std::string details(const ImportedHost& found) {
  std::string text = found.host.endpoint.display();
  if (found.alreadySaved) text += " · already saved";
  if (found.proxyJump) text += " · via " + *found.proxyJump;
  if (found.identityFile) text += " · key " + found.identityFile->filename().string();
  if (found.knownKey) {
    text += "\nknown key " + found.knownKey->fingerprint;
  } else if (!found.knownKeyNote.empty()) {
    text += "\n" + found.knownKeyNote;
  }
  return text;
}

// The user's own paths read shorter from "~".
std::string shortPath(const std::string& path, const std::string& home) {
  // The slash is part of the match: with home "/home/u", "/home/u/.ssh/config" becomes
  // "~/.ssh/config", while "/home/u2/config" stays whole.
  if (!home.empty() && path.rfind(home + "/", 0) == 0) return "~" + path.substr(home.size());
  return path;
}

std::string noteLine(const ImportNote& note, const std::string& home) {
  std::string text = shortPath(note.file, home);
  // A line number of 0 or less is left out, giving "file: reason" instead of "file:12: reason".
  if (note.line > 0) text += ":" + std::to_string(note.line);
  text += ": " + note.reason;
  if (!note.text.empty()) text += "\n    " + note.text;
  return text;
}

class SshImportDialog : public ModalDialog {
 public:
  SshImportDialog(Gtk::Window& parent, const SshImport& plan) : ModalDialog(parent, kSshImportTitle, kDialogWidth) {
    if (plan.hosts.empty()) {
      body().pack_start(textLine("No hosts were found in ~/.ssh/config.", "dialog-body"), Gtk::PACK_SHRINK);
    } else {
      body().pack_start(
          textLine("The chosen servers are saved in the group \"" + std::string(kImportGroup) + "\".", "dialog-note"),
          Gtk::PACK_SHRINK);
    }
    for (const ImportedHost& found : plan.hosts) {
      auto* check = Gtk::manage(new Gtk::CheckButton(found.host.label));
      check->set_active(!found.alreadySaved);
      check->set_halign(Gtk::ALIGN_START);  // its focus ring hugs the box and the label
      const std::string detail = details(found);
      check->get_accessible()->set_name(found.host.label);
      // The detail is a separate label, so the box carries the same text for screen readers.
      check->get_accessible()->set_description(detail);
      // Connected after set_active, so the initial tick cannot reach syncAction while import_ is
      // still null.
      check->signal_toggled().connect([this] { syncAction(); });
      auto& line = textLine(detail, "dialog-note");
      line.set_margin_start(28);
      // The line belongs to the box above it: closer to it than to the next.
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
      row->pack_start(*check, Gtk::PACK_SHRINK);
      row->pack_start(line, Gtk::PACK_SHRINK);
      body().pack_start(*row, Gtk::PACK_SHRINK);
      checks_.push_back(check);
    }
    const bool anyKnown =
        std::any_of(plan.hosts.begin(), plan.hosts.end(), [](const ImportedHost& h) { return h.knownKey.has_value(); });
    if (anyKnown) {
      trust_ = Gtk::manage(new Gtk::CheckButton(kTrustKnownKeys));
      trust_->set_active(false);
      trust_->set_halign(Gtk::ALIGN_START);
      trust_->set_margin_top(8);
      body().pack_start(*trust_, Gtk::PACK_SHRINK);
    }
    if (!plan.notes.empty()) {
      const std::string home = SshHome::current().home.string();
      auto* lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
      lines->set_margin_start(22);
      lines->set_margin_top(6);
      for (const ImportNote& note : plan.notes) {
        Gtk::Label& line = textLine(noteLine(note, home), "dialog-note");
        line.set_selectable(true);
        line.set_can_focus(false);  // selectable by pointer; Tab goes on to the buttons
        lines->pack_start(line, Gtk::PACK_SHRINK);
      }
      auto* report = Gtk::manage(new Gtk::Expander("Lines not imported (" + std::to_string(plan.notes.size()) + ")"));
      report->add(*lines);
      report->set_margin_top(8);
      report->property_expanded().signal_changed().connect([this] { fitBody(); });
      body().pack_start(*report, Gtk::PACK_SHRINK);
    }
    import_ = &addButtons("Import");
    import_->signal_clicked().connect([this] { close(true); });
    // Needs import_ and the filled checks_. With no hosts, or all of them already saved, Import
    // starts insensitive.
    syncAction();
    if (!checks_.empty()) {
      focusFirst(*checks_.front());
    } else {
      focusFirst(cancelButton());
    }
  }

  ~SshImportDialog() override {
    if (!done_.completed()) done_.complete(std::nullopt);
  }

  Task<std::optional<SshImportChoice>> result() const { return done_.task(); }

 private:
  void syncAction() {
    import_->set_sensitive(
        std::any_of(checks_.begin(), checks_.end(), [](Gtk::CheckButton* c) { return c->get_active(); }));
  }

  void finish(bool accepted) override {
    if (!accepted) return done_.complete(std::nullopt);
    SshImportChoice choice;
    // With the first and third of three boxes ticked, chosen becomes {0, 2}.
    for (std::size_t i = 0; i < checks_.size(); ++i) {
      if (checks_[i]->get_active()) choice.chosen.push_back(i);
    }
    choice.trustKnownKeys = trust_ && trust_->get_active();
    done_.complete(std::move(choice));
  }

  std::vector<Gtk::CheckButton*> checks_;
  // Stays null when no host has a known key; finish then reports false for trust.
  Gtk::CheckButton* trust_ = nullptr;
  Gtk::Button* import_ = nullptr;
  Completer<std::optional<SshImportChoice>> done_;
};

}  // namespace

// A missing parent window is reported through the returned task, not thrown at the call.
Task<std::optional<SshImportChoice>> chooseSshImport(Gtk::Widget& context, const SshImport& plan) {
  Gtk::Window* parent = dialogParent(context);
  if (!parent) {
    Completer<std::optional<SshImportChoice>> failed;
    failed.fail(std::make_exception_ptr(std::logic_error("dialog asked for a view that is in no window")));
    return failed.task();
  }
  return openDialog<SshImportDialog>(*parent, plan).result();
}

}  // namespace ostrel
