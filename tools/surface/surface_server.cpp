/*
 * Serves the browser page over HTTP and turns its requests into calls on a SurfaceSession. The
 * constructor sets the limits and registers the routes; after that Bind must come before Run,
 * which blocks until Stop. A pre-routing check filters requests by Host, Origin and content type
 * before a route handler runs. Reads go out as JSON or as an event stream that follows the
 * session's sequence numbers, while posts are checked field by field and then queued as input or
 * applied to the simulated host. Handlers run on worker threads and share the session, the page
 * files, the stop flag and the stream count.
 */
#include "tools/surface/surface_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/surface/hardware_layout.h"

namespace {

using Json = nlohmann::json;

// The replace handler turns invalid UTF-8 into U+FFFD where the default would throw. The output
// has no line breaks, which the event stream relies on: a raw newline would end its data line.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  // For an empty file this sets the fail bit of content, not of in, so the result is still an
  // empty text and success.
  content << in.rdbuf();
  *text = content.str();
  return true;
}

bool AllDigits(const std::string& text) {
  // One to five digits, so "localhost:" with nothing after the colon is refused.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Returns void so that a handler can refuse and leave in one statement, return Refuse(...).
void Refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(Dump({{"error", why}}), "application/json");
}

// A whole number in range, or nothing.
bool Integer(const Json& json, const char* key, int64_t low, int64_t high, int64_t* value) {
  const auto it = json.find(key);
  // A JSON 1.0 is a float and is refused here, as is a missing key. When the range check below
  // fails, *value has already been overwritten, so callers must use it only on success.
  if (it == json.end() || !it->is_number_integer()) return false;
  *value = it->get<int64_t>();
  return *value >= low && *value <= high;
}

// UTF-8 from the page to the host's 8-bit text: Latin-1, printable characters only.
bool Utf8ToLatin1(const std::string& utf8, std::string* latin1) {
  latin1->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t code = c;
    if (c >= 0x80) {
      // Only two-byte sequences can yield a code up to 0xFF, so longer ones are refused at their
      // first byte, as is a lead byte at the end of the text.
      if ((c & 0xE0) != 0xC0 || i + 1 >= utf8.size()) return false;
      const auto next = static_cast<unsigned char>(utf8[++i]);
      if ((next & 0xC0) != 0x80) return false;
      // Five bits from the lead byte and six from the next: C3 A9 gives 3 << 6 | 0x29 = 0xE9, one
      // Latin-1 byte. C4 80 gives 0x100, which the check below refuses.
      code = (c & 0x1Fu) << 6 | (next & 0x3Fu);
    }
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code > 0xFF) return false;
    latin1->push_back(static_cast<char>(code));
  }
  return true;
}

Json ControlJson(const Control& control) {
  // Indexed by the numeric value of control.kind, so the order must follow that enumeration.
  static const char* const kKinds[] = {"key", "encoder", "jog", "fader", "lamp"};
  Json json = {{"id", control.id},
               {"label", control.label},
               {"group", control.group},
               {"kind", kKinds[static_cast<int>(control.kind)]},
               {"channel", control.channel},
               {"controller", control.controller},
               {"latches", control.latches},
               {"cell", control.cell}};
  // The key is left out for a control without a LED. It is written with LedKey, as the keys of the
  // state's "leds" object are, so the page can match the two.
  if (control.hasLed) json["led"] = LedKey(control.led);
  return json;
}

std::string LayoutJson() {
  Json main = Json::array();
  for (const Control& control : MainUnitControls()) main.push_back(ControlJson(control));
  Json strips = Json::array();
  // The outer array is indexed by cell, 0 to 7, with that cell's controls inside.
  for (int cell = 0; cell < 8; ++cell) {
    Json strip = Json::array();
    for (const Control& control : StripControls(cell)) strip.push_back(ControlJson(control));
    strips.push_back(std::move(strip));
  }
  return Dump({{"main", std::move(main)}, {"strip", std::move(strips)}});
}

Json MonitorJson(const std::vector<MonitorEntry>& entries) {
  Json list = Json::array();
  for (const MonitorEntry& entry : entries)
    list.push_back({{"seq", entry.seq},
                    {"unit", entry.unit},
                    {"dir", entry.in ? "in" : "out"},
                    {"ms", entry.milliseconds},
                    {"hex", HexOf(entry.message)},
                    {"meaning", Latin1ToUtf8(entry.in ? DescribeInput(entry.message.shortMessage)
                                                      : DescribeOutput(entry.message))}});
  return list;
}

// The state is JSON text already, so it is spliced in unquoted instead of being parsed and written
// again; the literal null fits as well.
std::string StateMessage(uint64_t seq, const std::string& state) {
  return "{\"seq\":" + std::to_string(seq) + ",\"state\":" + state + "}";
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  std::string name = host;
  std::string port;
  // An IPv6 name has colons of its own, so the port is looked for only after the bracket. In
  // "[::1]:8080" the bracket closes at index 4, index 5 must be the colon, and the port starts at
  // 6.
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < name.size()) {
      if (name[close + 1] != ':') return false;
      port = name.substr(close + 2);
      if (!AllDigits(port)) return false;
    }
    name = name.substr(0, close + 1);
    return name == "[::1]";
  }
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    port = name.substr(colon + 1);
    if (!AllDigits(port)) return false;
    name = name.substr(0, colon);
  }
  // Host names are case-insensitive, so "LocalHost" has to match too.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "127.0.0.1" || name == "localhost";
}

bool IsLoopbackOrigin(const std::string& origin) {
  static const std::string kScheme = "http://";
  return origin.compare(0, kScheme.size(), kScheme) == 0 && IsLoopbackHost(origin.substr(kScheme.size()));
}

// Folder and file name are joined as they are, so the folder must end with a separator. On failure
// the files read before the missing one stay filled in.
bool LoadWebFiles(const std::string& folder, WebFiles* files, std::string* error) {
  const struct {
    const char* name;
    std::string* text;
  } wanted[] = {{"index.html", &files->html}, {"surface.css", &files->css}, {"surface.js", &files->script}};
  for (const auto& file : wanted) {
    if (!ReadFile(folder + file.name, file.text)) {
      *error = "cannot read " + folder + file.name;
      return false;
    }
  }
  return true;
}

// httplib's server, with its listening socket in reach for BoundAddress.
class SurfaceServer::Http : public httplib::Server {
 public:
  int Socket() const { return svr_sock_; }
};

SurfaceServer::SurfaceServer(SurfaceSession& session, WebFiles files)
    : session_(session), files_(std::move(files)), http_(std::make_unique<Http>()) {
  // Enough workers for the event streams allowed and the page's requests beside them.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + 8); };
  // A full request of 256 messages fits easily: written compactly as "[239,127,127]," each takes
  // 14 bytes, 3584 in all.
  http_->set_payload_max_length(kMaxBody);
  // A kept-alive connection also holds a worker while idle, so it is given up soon.
  http_->set_keep_alive_timeout(2);
  // Small requests one after another: waiting for a delayed acknowledgement would cost 40 ms each.
  http_->set_tcp_nodelay(true);
  http_->set_read_timeout(5);
  http_->set_write_timeout(5);
  // The routes keep references into files_ and the this pointer, so files_ must be filled by now
  // and the object cannot be moved.
  Routes();
}

SurfaceServer::~SurfaceServer() { Stop(); }

int SurfaceServer::Bind(int port) {
  // Binding is separate from Run so that the caller can learn the chosen port before Run blocks.
  if (port == 0) return http_->bind_to_any_port("127.0.0.1");
  return http_->bind_to_port("127.0.0.1", port) ? port : -1;
}

// Asks the socket itself instead of repeating what Bind requested. Without a bound socket
// getsockname fails and the result is empty.
std::string SurfaceServer::BoundAddress() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(http_->Socket(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::string();
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

bool SurfaceServer::Run() { return http_->listen_after_bind(); }

void SurfaceServer::Stop() {
  // Set before the server is stopped, so that a stream provider finds it at its next call and ends
  // its response. The destructor may repeat both steps after an explicit Stop.
  stopping_ = true;
  http_->stop();
}

void SurfaceServer::Routes() {
  http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // A request without a Host header yields an empty string, which is refused too.
    if (!IsLoopbackHost(req.get_header_value("Host"))) {
      Refuse(res, 403, "only loopback names are served");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST") {
      // Clients that are not browsers usually send no Origin, so only one that is present and
      // foreign is refused; the value "null" counts as foreign.
      if (req.has_header("Origin") && !IsLoopbackOrigin(req.get_header_value("Origin"))) {
        Refuse(res, 403, "another site's page may not drive the surface");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A cross-site form cannot send this type, and a cross-site script must ask first.
      if (req.get_header_value("Content-Type").compare(0, 16, "application/json") != 0) {
        Refuse(res, 415, "send application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto page = [](const std::string& text, const char* type) {
    // The text is captured by reference and not copied for each route, so it must be a member that
    // outlives the handlers.
    return [&text, type](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
      res.set_content(text, type);
    };
  };
  http_->Get("/", page(files_.html, "text/html; charset=utf-8"));
  http_->Get("/surface.css", page(files_.css, "text/css; charset=utf-8"));
  http_->Get("/surface.js", page(files_.script, "text/javascript; charset=utf-8"));

  http_->Get("/api/layout", [](const httplib::Request&, httplib::Response& res) {
    // Built at the first request and then reused; initialisation of a static local is thread-safe,
    // so workers may race here.
    static const std::string layout = LayoutJson();
    res.set_content(layout, "application/json");
  });

  http_->Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    // A backlog of 0 asks for the state without monitor entries.
    const SurfaceSession::View view = session_.Current(0, 0);
    res.set_content(StateMessage(view.stateSeq, view.state ? *view.state : "null"), "application/json");
  });

  http_->Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    // Counting first and testing the result claims a place in one atomic step, so two requests
    // cannot both take the last one. A refused request gives its place back here, an accepted one
    // in the release callback below.
    if (++streams_ > kMaxEventStreams) {
      --streams_;
      res.set_header("Retry-After", "1");
      Refuse(res, 503, "too many event streams");
      return;
    }
    struct Cursor {
      bool started = false;
      uint64_t state = 0;
      uint64_t monitor = 0;
      std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    // Shared because the provider is copied into the response and called many times after this
    // handler has returned.
    auto cursor = std::make_shared<Cursor>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](size_t, httplib::DataSink& sink) {
          if (stopping_ || session_.Stopping()) {
            sink.done();
            return true;
          }
          // The first call skips the wait so that a new page gets its view at once. The one-second
          // limit makes the provider look at the stop flags regularly.
          if (cursor->started) session_.WaitForChange(cursor->state, cursor->monitor, std::chrono::seconds(1));
          const SurfaceSession::View view =
              session_.Current(cursor->monitor, cursor->started ? SurfaceSession::kMonitorLength : 100);
          std::string out;
          if (!cursor->started) out = "retry: 1000\n\n";
          cursor->started = true;
          if (view.state && view.stateSeq != cursor->state)
            out += "event: state\ndata: " + StateMessage(view.stateSeq, *view.state) + "\n\n";
          cursor->state = view.stateSeq;
          if (!view.monitor.empty()) out += "event: midi\ndata: " + Dump(MonitorJson(view.monitor)) + "\n\n";
          cursor->monitor = view.monitorSeq;
          const auto now = std::chrono::steady_clock::now();
          // A comment now and then finds a page that has gone.
          if (out.empty() && now - cursor->lastWrite > std::chrono::seconds(5)) out = ": idle\n\n";
          // Returning true without writing keeps the stream open, and the provider is called
          // again.
          if (out.empty()) return true;
          cursor->lastWrite = now;
          return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams_; });
  });

  http_->Post("/api/input", [this](const httplib::Request& req, httplib::Response& res) {
    // With exceptions off, a malformed body becomes a discarded value, which the check below
    // catches.
    const Json body = Json::parse(req.body, nullptr, false);
    int64_t unit = 0;
    if (body.is_discarded() || !body.is_object()) return Refuse(res, 400, "the body is not a JSON object");
    if (!Integer(body, "unit", 0, session_.UnitCount() - 1, &unit)) return Refuse(res, 400, "no such unit");
    const auto midi = body.find("midi");
    if (midi == body.end() || !midi->is_array() || midi->empty() || midi->size() > kMaxMessagesPerRequest)
      return Refuse(res, 400, "midi: 1 to 256 messages");
    // All messages are checked before the first is submitted, so one bad message means none of the
    // request is queued.
    std::vector<DWORD> messages;
    messages.reserve(midi->size());
    for (const Json& message : *midi) {
      // Channel messages of three bytes: what the hardware's keys, faders and knobs send.
      if (!message.is_array() || message.size() != 3) return Refuse(res, 400, "a message is three bytes");
      int64_t bytes[3];
      for (size_t i = 0; i < 3; ++i) {
        if (!message[i].is_number_integer()) return Refuse(res, 400, "a byte is a whole number");
        bytes[i] = message[i].get<int64_t>();
        const bool fits = i == 0 ? bytes[i] >= 0x80 && bytes[i] <= 0xEF : bytes[i] >= 0 && bytes[i] <= 0x7F;
        if (!fits) return Refuse(res, 400, "a status byte 80..EF and data bytes 00..7F");
      }
      // The status goes in the lowest byte, then the data bytes: 90 3C 7F becomes 0x007F3C90.
      messages.push_back(static_cast<DWORD>(bytes[0] | bytes[1] << 8 | bytes[2] << 16));
    }
    // 202 says only that the messages are queued; the session's input thread delivers them later.
    // Full is also the answer once the session is stopping.
    switch (session_.Submit(static_cast<int>(unit), messages)) {
      case Submitted::Queued:
        res.status = 202;
        res.set_content(Dump({{"queued", messages.size()}}), "application/json");
        return;
      case Submitted::Full:
        res.set_header("Retry-After", "1");
        return Refuse(res, 503, "the input queue is full");
      case Submitted::NoSuchUnit:
        return Refuse(res, 400, "no such unit");
    }
  });

  http_->Post("/api/host", [this](const httplib::Request& req, httplib::Response& res) {
    const Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Refuse(res, 400, "the body is not a JSON object");
    const auto op = body.find("op");
    if (op == body.end() || !op->is_string()) return Refuse(res, 400, "op: rename, add or param");
    int64_t kind = 0;
    int64_t strip = 0;
    // A coarse check that makes the cast to DWORD sound; the session decides whether the kind and
    // the strip exist.
    if (!Integer(body, "kind", 0, 4, &kind)) return Refuse(res, 400, "kind: 0, 1, 2 or 4");
    bool done = false;
    if (*op == "add") {
      done = session_.AddStrip(static_cast<DWORD>(kind));
    } else if (*op == "rename") {
      const auto name = body.find("name");
      std::string latin1;
      if (!Integer(body, "strip", 0, kMaxStripsPerKind, &strip) || name == body.end() || !name->is_string() ||
          !Utf8ToLatin1(name->get<std::string>(), &latin1))
        return Refuse(res, 400, "rename: strip and a name of printable Latin-1 characters");
      done = session_.RenameStrip(static_cast<DWORD>(kind), static_cast<DWORD>(strip), latin1);
    } else if (*op == "param") {
      int64_t type = 0;
      const auto value = body.find("value");
      // The wide type range only bounds the number. SetHostParam narrows it to the parameters it
      // knows and checks the range of the value.
      if (!Integer(body, "strip", 0, kMaxStripsPerKind, &strip) || !Integer(body, "type", 0, 35, &type) ||
          value == body.end() || !value->is_number())
        return Refuse(res, 400, "param: strip, type and value");
      done = session_.SetHostParam(static_cast<DWORD>(kind), static_cast<DWORD>(strip), static_cast<DWORD>(type),
                                   value->get<float>());
    } else {
      return Refuse(res, 400, "op: rename, add or param");
    }
    if (!done) return Refuse(res, 400, "the host has no such strip, or the value is out of range");
    res.set_content(Dump({{"ok", true}}), "application/json");
  });
}
