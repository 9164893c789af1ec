// Blocking TCP connect with a time-out, for a worker thread.
#pragma once

#include <chrono>
#include <string>

namespace ostrel {

// A connected, blocking-mode descriptor with TCP_NODELAY set. Tries every
// address the name resolves to until one answers, all within timeout. Throws
// SocketError naming the cause.
int connectTcp(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace ostrel
