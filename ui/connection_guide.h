// The connection guide: a fixed help page of six steps (a title and a body
// each) for a first SSH connection. No state, no actions but going back.
// Main thread only.
#pragma once

#include <gtkmm.h>

#include <string>
#include <vector>

#include "ui/app_bar.h"

namespace ostrel {

struct GuideStep {
  std::string title;
  std::string body;
};

// The steps, in the order shown.
const std::vector<GuideStep>& connectionGuideSteps();

class ConnectionGuide : public PushedPage {
 public:
  ConnectionGuide();
};

// Pushes the guide on the navigator above context; back returns to the
// caller. Does nothing when context is under no navigator.
void openConnectionGuide(Gtk::Widget& context);

}  // namespace ostrel
