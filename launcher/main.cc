// The launcher: one application object for the process; its exit status is
// the process's.
#include <csignal>
#include <cstdio>

#include "launcher/my_application.h"
#include "platform/linux/heap_tuning.h"

int main(int argc, char** argv) {
  if (const char* refused = ostrel::tuneHeap()) {
    std::fprintf(stderr, "ostrel: the allocator refused %s; running with its defaults\n", refused);
  }
  // A connection closed under a pending write must fail that write, not end
  // the program.
  std::signal(SIGPIPE, SIG_IGN);
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
