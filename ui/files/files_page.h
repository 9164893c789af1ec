// The remote files page of one session tab.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "core/sessions/session_tab.h"
#include "ui/app_bar.h"

namespace ostrel {

class FilesPage : public PushedPage {
 public:
  explicit FilesPage(std::shared_ptr<SessionTab> tab);

 private:
  std::shared_ptr<SessionTab> tab_;
};

}  // namespace ostrel
