// The browser surface's web server: the page's three files, the view as JSON and as a stream of
// server-sent events, and the page's input to the hardware and to the host. It listens on the
// loopback address only and answers only requests addressed to a loopback name, so that neither
// another machine nor a page of another web site (DNS rebinding, a cross-site form) can drive it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "tools/surface/surface_session.h"

// The page's files, read once at start-up from the folder the build copies them to.
struct WebFiles {
  std::string html;
  std::string css;
  std::string script;
};
bool LoadWebFiles(const std::string& folder, WebFiles* files, std::string* error);

// "127.0.0.1", "localhost" and "[::1]", each with or without ":port"; nothing else.
bool IsLoopbackHost(const std::string& host);
// "http://" and a loopback host: what a page served from here sends as its Origin.
bool IsLoopbackOrigin(const std::string& origin);

class SurfaceServer {
 public:
  static constexpr size_t kMaxBody = 16 * 1024;
  static constexpr size_t kMaxMessagesPerRequest = 256;
  static constexpr int kMaxEventStreams = 4;

  SurfaceServer(SurfaceSession& session, WebFiles files);
  ~SurfaceServer();
  SurfaceServer(const SurfaceServer&) = delete;
  SurfaceServer& operator=(const SurfaceServer&) = delete;

  // Binds 127.0.0.1 at `port` (0: a free one); the port bound, or -1.
  int Bind(int port);
  // The address the listening socket is bound to, "127.0.0.1".
  std::string BoundAddress() const;
  // Serves until Stop; false when it could not.
  bool Run();
  // From any thread; the event streams end within a second.
  void Stop();

 private:
  class Http;
  void Routes();

  SurfaceSession& session_;
  WebFiles files_;
  std::unique_ptr<Http> http_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> streams_{0};
};
