// An SftpChannel over a session channel already running the "sftp"
// subsystem: the channel carries the bytes, an SftpSession speaks the
// protocol on the main thread.
#pragma once

#include <memory>

#include "core/ports/ssh_client.h"

namespace ostrel {

// Sends INIT over raw and completes once the server's version arrived; the
// returned channel owns raw and closes it when closed or destroyed. Fails
// (and closes raw) when the channel ends or the server answers nonsense first.
Task<std::shared_ptr<SftpChannel>> startSftp(std::shared_ptr<ShellChannel> raw);

}  // namespace ostrel
