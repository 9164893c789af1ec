#include "core/ssh/remote_shell.h"

#include "core/models/format_error.h"
#include "core/models/text_checks.h"
#include "core/text/regex.h"
#include "core/text/utf16.h"

namespace ostrel {

namespace {

bool validTmuxName(const std::string& id) {
  static const Regex pattern("^[a-zA-Z0-9_-]+$");
  return pattern.test(toUtf16(id));
}

}  // namespace

Task<RemoteShell> openShell(std::shared_ptr<SshClient> client, int columns, std::optional<std::string> directory,
                            int rows, std::string id, bool tmux) {
  if (directory && (!directory->starts_with('/') || hasControl(*directory))) {
    throw FormatError("Choose an absolute directory without control characters.");
  }
  const PtySize size{columns, rows, 0, 0};
  if (!tmux) {
    std::optional<std::string> command;
    if (directory) command = "cd " + shellQuote(*directory) + " && exec \"${SHELL:-/bin/sh}\" -i";
    Task<std::shared_ptr<ShellChannel>> opening = client->openShell(size, std::move(command));
    std::shared_ptr<ShellChannel> session = co_await opening;
    co_return RemoteShell{std::move(session), ShellKind::fresh};
  }
  if (!validTmuxName(id)) throw FormatError("Invalid tmux session name.");
  const std::string name = "ostrel-" + id;
  std::string create = "tmux new-session -d -s " + name;
  if (directory) create += " -c " + shellQuote(*directory);
  Task<ExecResult> creating = client->exec(create);
  const ExecResult created = co_await creating;
  const bool isNew = created.exitStatus == 0;
  if (!isNew) {
    Task<ExecResult> checking = client->exec("tmux has-session -t =" + name);
    const ExecResult found = co_await checking;
    if (found.exitStatus != 0) throw TmuxUnavailable();
  }
  Task<std::shared_ptr<ShellChannel>> opening = client->openShell(size, "exec tmux attach-session -t =" + name);
  std::shared_ptr<ShellChannel> session = co_await opening;
  co_return RemoteShell{std::move(session), isNew ? ShellKind::newTmux : ShellKind::attachedTmux};
}

void writeShell(ShellChannel& session, std::string_view text) { session.write(std::string(text)); }

}  // namespace ostrel
