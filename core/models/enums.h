// The small enumerations that travel with the records. Their value names are
// used in texts and logs; EndpointField and SessionStatus keep their order.
#pragma once

#include <string_view>

namespace ostrel {

enum class EndpointField { address, username, port };
enum class SessionStatus { connecting, online, offline };
enum class ShellKind { fresh, newTmux, attachedTmux };
enum class Diagnostic {
  connectionStarted,
  connected,
  connectionFailed,
  hostKeyBlocked,
  connectionClosed,
  transferCompleted,
  transferCancelled,
  transferFailed,
};

std::string_view name(EndpointField value);
std::string_view name(SessionStatus value);
std::string_view name(ShellKind value);
std::string_view name(Diagnostic value);

}  // namespace ostrel
