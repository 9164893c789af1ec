// OSC 8 hyperlinks: the link that printed characters belong to.
#include <algorithm>

#include "terminal/terminal.h"

namespace ostrel::term {

void Terminal::hyperlink(std::string_view paramsAndUri) {
  const size_t semi = paramsAndUri.find(';');
  if (semi == std::string_view::npos) return;  // malformed: the open link stays as it is
  const std::string_view params = paramsAndUri.substr(0, semi);
  // The address may hold ';' itself: it is everything after the first one.
  const std::string_view uri = paramsAndUri.substr(semi + 1);
  std::string_view id;
  for (size_t start = 0; start <= params.size();) {
    const size_t colon = std::min(params.find(':', start), params.size());
    const std::string_view param = params.substr(start, colon - start);
    if (param.starts_with("id=")) id = param.substr(3);
    start = colon + 1;
  }
  // An address that cannot be kept ends the open link rather than
  // lending its text to the one before.
  link_ = uri.empty() ? 0 : links_.open(uri, id);
}

}  // namespace ostrel::term
