// Opens an address in the system browser.
#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"

namespace ostrel {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Completes with false when no browser took the address.
  virtual Task<bool> open(std::string url) = 0;
};

// This platform's opener (on Linux the desktop's default handler for the
// address, through GIO).
std::shared_ptr<UrlOpener> platformUrlOpener();

}  // namespace ostrel
