// The settings section of the home screen: the connection settings (the
// keepalive interval and the connection timeout through a number dialog,
// the preferred key through a drop-down), the security pages and the app
// pages. Every change goes into the workspace's Preferences and is
// persisted at once; the rows follow the workspace's notifications. Main
// thread only.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/lifetime.h"
#include "core/async/task.h"
#include "core/models/records.h"
#include "core/notifier.h"
#include "core/ports/url_opener.h"
#include "ui/scope.h"

namespace ostrel {

class LinkRow;

// The bounds of a number setting and the sentence that refuses an answer
// outside them.
struct NumberSetting {
  std::string name;
  std::int64_t minimum;
  std::int64_t maximum;

  // "Enter 0–600 seconds."
  std::string note() const;
  // "Enter a whole number from 0 to 600."
  std::string refusal() const;
  // The answer as a number within the bounds, or nothing.
  std::optional<std::int64_t> parse(const std::string& answer) const;
};

// The preferred-key drop-down: never wider than 34 % of its window, names
// cut with an ellipsis.
class KeyChoice : public Gtk::ComboBoxText {
 public:
  static constexpr double kMaxWindowShare = 0.34;
  KeyChoice();

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

 private:
  void cap(int& minimum, int& natural) const;
};

class SettingsPage : public Gtk::Box {
 public:
  static constexpr const char* kNoDiagnostics = "No connection events this launch.";

  explicit SettingsPage(std::shared_ptr<UrlOpener> urlOpener = platformUrlOpener());

  KeyChoice& keyChoice() { return keyChoice_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void sync();
  void chooseKey();
  Task<void> editNumber(NumberSetting setting, std::int64_t Preferences::*field);

  std::shared_ptr<UrlOpener> urlOpener_;
  ScopeFollower follower_{*this, [this] { sync(); }};
  bool syncing_ = false;
  std::vector<std::string> keyIds_;  // per drop-down entry after "None"
  Gtk::Label* keepalive_ = nullptr;
  Gtk::Label* timeout_ = nullptr;
  LinkRow* keepaliveRow_ = nullptr;
  LinkRow* timeoutRow_ = nullptr;
  KeyChoice keyChoice_;
  int windowWidth_ = 0;
  Lifetime lifetime_;
};

}  // namespace ostrel
