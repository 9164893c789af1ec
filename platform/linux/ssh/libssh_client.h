// An SshClient whose protocol runs on an I/O thread of its own. That thread
// owns the libssh session and its channels, drives them non-blocking with
// one poll over the socket and a wake-up descriptor, and talks to the main
// thread only through a command queue (in) and posted results (out).
// Questions for the user travel to the main thread and their answers back;
// close() shuts the socket down so even a waiting call ends at once, and the
// session is only ever freed by its own thread.
#pragma once

#include <memory>

#include "platform/ssh_client.h"

namespace ostrel {

std::shared_ptr<SshClient> startLibsshClient(Socket socket, ClientConfig config);

}  // namespace ostrel
