// The module on a page in the browser: loads kx4410.so as a host does, connects a main unit and
// expansion units to a simulated host and serves the hardware, the host's mixer and transport
// and a MIDI monitor at http://127.0.0.1:PORT/ until Ctrl+C, which disconnects the units.
//   kx4410_surface [--units N] [--tracks N] [--buses N] [--settings FILE] [--port N]
#include <pthread.h>
#include <unistd.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dynamic_library.h"
#include "tools/surface/surface_server.h"
#include "tools/surface/surface_session.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--units 1..4] [--tracks N] [--buses N] [--settings FILE] [--port N]\n"
               "  --units     the main unit and N - 1 expansion units (2)\n"
               "  --tracks    tracks of the host's project (24); --buses its buses (4)\n"
               "  --settings  restores the units' settings from FILE and saves them at the end\n"
               "  --port      the loopback port to serve (8410); 0 picks a free one\n",
               program);
  return 2;
}

bool Number(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  SurfaceOptions options;
  long port = 8410;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    long value = 0;
    if (i + 1 >= argc) return Usage(argv[0]);
    const char* argument = argv[++i];
    if (option == "--units" && Number(argument, 1, 4, &value)) {
      options.units = static_cast<int>(value);
    } else if (option == "--tracks" && Number(argument, 1, kMaxStripsPerKind, &value)) {
      options.tracks = static_cast<DWORD>(value);
    } else if (option == "--buses" && Number(argument, 0, kMaxStripsPerKind, &value)) {
      options.buses = static_cast<DWORD>(value);
    } else if (option == "--settings") {
      options.settingsFile = argument;
    } else if (option == "--port" && Number(argument, 0, 65535, &port)) {
    } else {
      return Usage(argv[0]);
    }
  }

  // A page that goes away mid-write must not end the program; Ctrl+C is taken by sigwait below,
  // so every thread started from here leaves it alone.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  WebFiles files;
  std::string error;
  if (!LoadWebFiles(ExecutableDirectory() + "web/", &files, &error)) {
    std::fprintf(stderr, "kx4410_surface: %s\n", error.c_str());
    return 1;
  }
  SurfaceSession session(options);
  if (!session.Start(&error)) {
    std::fprintf(stderr, "kx4410_surface: %s\n", error.c_str());
    return 1;
  }
  SurfaceServer server(session, std::move(files));
  const int bound = server.Bind(static_cast<int>(port));
  if (bound < 0) {
    std::fprintf(stderr, "kx4410_surface: cannot listen on 127.0.0.1:%ld\n", port);
    std::string report;
    session.Stop(&report);
    return 1;
  }
  std::printf("kx4410_surface: %d unit%s, %u tracks, %u buses; serving http://127.0.0.1:%d/ (Ctrl+C ends)\n",
              options.units, options.units == 1 ? "" : "s", static_cast<unsigned>(options.tracks),
              static_cast<unsigned>(options.buses), bound);
  std::fflush(stdout);

  std::thread serving([&server] {
    if (!server.Run()) std::fprintf(stderr, "kx4410_surface: the server stopped\n");
    // Ends the wait below when the server stops by itself.
    kill(getpid(), SIGTERM);
  });
  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("kx4410_surface: %s, disconnecting\n", received == SIGINT ? "interrupted" : "terminated");
  server.Stop();
  serving.join();
  std::string report;
  const bool clean = session.Stop(&report);
  std::printf("%s", report.c_str());
  std::fflush(stdout);
  return clean ? 0 : 1;
}
