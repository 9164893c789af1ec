// The interactive shell of a session: a pseudo-terminal channel running the
// login shell, a shell started in a directory, or a tmux session named after
// the tab, which survives disconnects and is re-attached on reconnect.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/models/enums.h"
#include "core/ports/ssh_client.h"

namespace ostrel {

// tmux can neither be started nor found on the server.
class TmuxUnavailable : public std::exception {
 public:
  const char* what() const noexcept override { return "TmuxUnavailable"; }
};

struct RemoteShell {
  std::shared_ptr<ShellChannel> session;
  ShellKind kind = ShellKind::fresh;
};

// Checks the directory ("Choose an absolute directory without control
// characters.") and the tmux name ("Invalid tmux session name.") before any
// channel opens; fails with FormatError, TmuxUnavailable, ChannelRefused or
// the client's error.
Task<RemoteShell> openShell(std::shared_ptr<SshClient> client, int columns, std::optional<std::string> directory,
                            int rows, std::string id, bool tmux);

// Writes text to the shell's standard input.
void writeShell(ShellChannel& session, std::string_view text);

}  // namespace ostrel
