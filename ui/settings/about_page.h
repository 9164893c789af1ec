// The About page: the brand panel over the backdrop, the version and maker,
// and the open-source licences of what the program links and bundles; and
// the privacy page with its fixed text and the online policy. Neither
// changes any state. Main thread only.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "core/ports/url_opener.h"
#include "ui/app_bar.h"

namespace ostrel {

inline constexpr const char* kAppVersion = "1.0.7";
inline constexpr const char* kDeveloper = "Veldrane";
inline constexpr const char* kPrivacyPolicyUrl = "https://veldrane.com/ostrel/privacy";

// The brand symbol, the wordmark and "SSH Terminal & SFTP" stacked on the
// backdrop, all scaled by the width it gets: scale = width / 360, clamped to
// 0.75 .. 1.3. One element for assistive technologies.
class BrandPanel : public Gtk::DrawingArea {
 public:
  static constexpr const char* kLabel = "Ostrel \u2013 SSH Terminal & SFTP";
  static double scaleFor(double width);
  static double heightFor(double width);

  BrandPanel();

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

class AboutOstrel : public PushedPage {
 public:
  AboutOstrel();
};

// The fixed privacy text: four blocks separated by blank lines.
const std::string& privacyPolicyText();

// Pushes the About page, or the privacy page (which opens the online policy
// through opener), on the navigator above context.
void openAbout(Gtk::Widget& context);
void openPrivacyPolicy(Gtk::Widget& context, std::shared_ptr<UrlOpener> opener);
// Pushes the open-source licences: one row per package, each opening its texts.
void openLicenses(Gtk::Widget& context);

}  // namespace ostrel
