// The browser surface's server over the real module: who may ask, what a bad request gets, and
// that good requests play the hardware and the host and come back as the module's output.
#include "tools/surface/surface_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "sim/hardware_input.h"
#include "support/watchdog.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The table also fixes the form of a port: an empty, second, non-numeric or six-digit one refuses
// the whole name, and so does an IPv6 address without its closing bracket or without a colon
// before the port. An origin must carry the http scheme as well; "null" is what browsers send for
// a page without an origin of its own.
TEST(SurfaceServerNames, OnlyLoopbackNamesAreServed) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},         {"127.0.0.1:8410", true},      {"localhost", true},
      {"LocalHost:1", true},       {"[::1]", true},                {"[::1]:8410", true},
      {"", false},                 {"example.com", false},         {"127.0.0.1.example.com", false},
      {"localhost.example.com", false}, {"127.0.0.2", false},      {"0.0.0.0:8410", false},
      {"[::2]", false},            {"[::1", false},                {"[::1]8410", false},
      {"127.0.0.1:", false},       {"127.0.0.1:80:80", false},     {"localhost:http", false},
      {"127.0.0.1 ", false},       {"127.0.0.1:123456", false},    {"localhost@example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << '"' << c.host << '"';
  EXPECT_TRUE(IsLoopbackOrigin("http://127.0.0.1:8410"));
  EXPECT_TRUE(IsLoopbackOrigin("http://localhost:8410"));
  EXPECT_FALSE(IsLoopbackOrigin("https://127.0.0.1:8410"));
  EXPECT_FALSE(IsLoopbackOrigin("http://example.com"));
  EXPECT_FALSE(IsLoopbackOrigin("null"));
}

// A session of two units behind a server on a free loopback port.
class SurfaceServerTest : public testing::Test {
 protected:
  // The order matters: the session runs before a server refers to it, and Bind has fixed the port
  // before the serving thread starts, so clients can connect from then on. The capacity is a
  // parameter so that a derived fixture can make the input queue small enough to fill.
  explicit SurfaceServerTest(size_t inputCapacity = 4096) {
    SurfaceOptions options;
    options.inputCapacity = inputCapacity;
    session_ = std::make_unique<SurfaceSession>(options);
    std::string error;
    EXPECT_TRUE(session_->Start(&error)) << error;
    server_ = std::make_unique<SurfaceServer>(*session_, WebFiles{"<html>page</html>", "body{}", "'use strict';"});
    // Port 0 lets the system choose a free one, so test programs running side by side do not
    // collide.
    port_ = server_->Bind(0);
    EXPECT_GT(port_, 0);
    serving_ = std::thread([this] { server_->Run(); });
    // The strips replace the welcome text after about a second of refreshes.
    WaitForState([](const Json& state) { return state["units"][0]["upper"].get<std::string>().find("Track1") == 0; });
  }
  // Stop comes before join, which waits for Run to return. The session is stopped last, when no
  // request can reach it through the server any more.
  ~SurfaceServerTest() override {
    server_->Stop();
    serving_.join();
    std::string report;
    EXPECT_TRUE(session_->Stop(&report)) << report;
  }

  // A new client for each caller, so the threads of a test share no connection. The time limits
  // turn a server that does not answer into a failed request instead of a hang.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    client.set_tcp_nodelay(true);
    return client;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }

  int Post(const std::string& path, const std::string& body, httplib::Headers headers = {},
           const char* type = "application/json") const {
    httplib::Client client = Client();
    const httplib::Result result = client.Post(path.c_str(), headers, body, type);
    // -1 stands for no answer at all; it equals no HTTP status, so a lost connection fails the
    // caller's comparison.
    return result ? result->status : -1;
  }
  int Input(int unit, const std::vector<DWORD>& messages) const {
    Json midi = Json::array();
    // The status is the lowest byte, the two data bytes follow, cut to seven bits: 0x7F01BF
    // becomes [191, 1, 127].
    for (DWORD m : messages) midi.push_back({m & 0xFF, m >> 8 & 0x7F, m >> 16 & 0x7F});
    return Post("/api/input", Json{{"unit", unit}, {"midi", midi}}.dump());
  }

  Json State() const {
    httplib::Client client = Client();
    const httplib::Result result = client.Get("/api/state");
    // A failed request gives a null value, which WaitForState tells from a state by is_object and
    // treats as "not yet".
    if (!result || result->status != 200) return Json();
    return Json::parse(result->body)["state"];
  }
  // Polls the served state until it satisfies `holds` (five seconds at most: a loaded machine).
  bool WaitForState(const std::function<bool(const Json&)>& holds) const {
    return WaitUntil(
        5s,
        [&] {
          const Json state = State();
          return state.is_object() && holds(state);
        },
        10ms);
  }
  static bool Lit(const Json& state, int unit, const char* led) {
    const Json& leds = state["units"][unit]["leds"];
    // The key is looked for first because the state is const: reading an absent key of a const
    // object is undefined in this JSON library.
    return leds.contains(led) && leds[led].get<int>() > 0;
  }

  // What a request may change: the host's parameters and names, the hardware's LEDs.
  std::string Snapshot() const {
    Json state = State();
    state.erase("status");
    // The transport is left out, so a running clock cannot make two snapshots differ.
    return state["mixer"].dump() + state["units"].dump();
  }

  // Declared before the server, which holds a reference to it, so that it is destroyed after it.
  std::unique_ptr<SurfaceSession> session_;
  std::unique_ptr<SurfaceServer> server_;
  int port_ = -1;
  std::thread serving_;
};

// Sends raw bytes and reads the status line of the answer.
std::string RawRequest(int port, const std::string& request) {
  // A plain socket, because the HTTP client would add a Host header and a proper request line by
  // itself, and the callers need requests without them.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // MSG_NOSIGNAL makes a connection the server has already closed an error of send instead of a
  // signal that ends the test program.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // Without a limit, a server that keeps the connection open and says nothing would block recv
    // for good.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[512];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) answer.assign(buffer, static_cast<size_t>(got));
  }
  close(fd);
  // Without a line end the whole answer is returned, and an empty one stays empty, which matches
  // no expected status line.
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(SurfaceServerTest, ListensOnTheLoopbackAddressAndServesThePage) {
  EXPECT_EQ(server_->BoundAddress(), "127.0.0.1");
  for (const char* host : {"127.0.0.1", "localhost"}) {
    httplib::Client client = Client();
    const httplib::Result page = client.Get("/", {{"Host", std::string(host) + ":" + std::to_string(port_)}});
    ASSERT_TRUE(page) << host;
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>page</html>");
    // Position 0 means the policy begins with this directive; what follows it is not checked.
    EXPECT_EQ(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), 0u);
  }
  httplib::Client client = Client();
  const httplib::Result layout = client.Get("/api/layout");
  ASSERT_TRUE(layout);
  const Json controls = Json::parse(layout->body);
  EXPECT_EQ(controls["strip"].size(), 8u);
  EXPECT_FALSE(controls["main"].empty());
  EXPECT_EQ(client.Get("/../etc/passwd")->status, 404);
}

// The same mute press is sent under each wrong host, origin and content type, then once as the
// page itself would send it. As a press toggles, one more press must restore the first snapshot.
TEST_F(SurfaceServerTest, OtherHostsAndOtherSitesAreRefusedAndChangeNothing) {
  const std::string before = Snapshot();
  const std::string mute = Json{{"unit", 0}, {"midi", {{0xBF, 1, 127}}}}.dump();
  for (const char* host : {"example.com", "example.com:8410", "127.0.0.1.example.com", "192.168.1.2:8410"}) {
    httplib::Client client = Client();
    const httplib::Result page = client.Get("/", {{"Host", host}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403) << host;
    EXPECT_EQ(Post("/api/input", mute, {{"Host", host}}), 403) << host;
  }
  // HTTP/1.0 does not require a Host header, so the request is well-formed and the 403 comes from
  // the check of who asks, not from parsing.
  EXPECT_EQ(RawRequest(port_, "GET / HTTP/1.0\r\n\r\n"), "HTTP/1.1 403 Forbidden") << "no Host header at all";
  EXPECT_EQ(Post("/api/input", mute, {{"Origin", "http://example.com"}}), 403);
  EXPECT_EQ(Post("/api/input", mute, {{"Origin", "null"}}), 403);
  EXPECT_EQ(Post("/api/input", mute, {}, "text/plain"), 415) << "what a cross-site form sends";
  EXPECT_EQ(Post("/api/input", mute, {{"Origin", "http://" + Host()}}), 202) << "the page itself";
  // The 202 only says that the input was queued, so its effect has to be polled for.
  EXPECT_TRUE(WaitForState([](const Json& state) { return Lit(state, 0, "02 01"); }));
  // Only the accepted press got through: a second one unmutes and brings the snapshot back.
  EXPECT_EQ(Input(0, {HardwareInput::MutePress(1)}), 202);
  EXPECT_TRUE(WaitForState([](const Json& state) { return !Lit(state, 0, "02 01"); }));
  EXPECT_TRUE(WaitForState([&](const Json&) { return Snapshot() == before; }));
}

// Each body breaks one rule, and the snapshot must be the same afterwards.
TEST_F(SurfaceServerTest, MalformedAndOversizedRequestsGetAnErrorAndChangeNothing) {
  const std::string before = Snapshot();
  const std::string manyMessages = [] {
    Json midi = Json::array();
    // The messages are alike and well-formed, so it is their number, 257, that is refused.
    for (int i = 0; i < 257; ++i) midi.push_back({0xBF, 104, 1});
    return Json{{"unit", 0}, {"midi", midi}}.dump();
  }();
  const struct {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {"/api/input", "", 400},
      {"/api/input", "{", 400},
      {"/api/input", "[]", 400},
      {"/api/input", R"({"unit":0})", 400},
      {"/api/input", R"({"unit":2,"midi":[[191,0,127]]})", 400},
      {"/api/input", R"({"unit":-1,"midi":[[191,0,127]]})", 400},
      {"/api/input", R"({"unit":"0","midi":[[191,0,127]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[191,0]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[240,0,127]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[127,0,127]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[191,128,127]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[191,0,127.5]]})", 400},
      {"/api/input", R"({"unit":0,"midi":[[191,0,127],[191,1]]})", 400},
      {"/api/input", manyMessages, 400},
      {"/api/input", std::string(SurfaceServer::kMaxBody + 1, ' '), 413},
      {"/api/host", R"({"op":"rename","kind":0,"strip":0})", 400},
      {"/api/host", R"({"op":"rename","kind":0,"strip":999,"name":"Kick"})", 400},
      {"/api/host", R"({"op":"rename","kind":3,"strip":0,"name":"Kick"})", 400},
      {"/api/host", R"({"op":"rename","kind":0,"strip":0,"name":"123456789012345678901234567890123"})", 400},
      {"/api/host", R"({"op":"rename","kind":0,"strip":0,"name":"Ki\u0001ck"})", 400},
      {"/api/host", R"({"op":"rename","kind":0,"strip":0,"name":"Kick \u20ac"})", 400},
      {"/api/host", R"({"op":"param","kind":0,"strip":0,"type":0,"value":2.0})", 400},
      {"/api/host", R"({"op":"param","kind":0,"strip":0,"type":7,"value":0.5})", 400},
      {"/api/host", R"({"op":"param","kind":0,"strip":0,"type":0})", 400},
      {"/api/host", R"({"op":"delete","kind":0})", 400},
      {"/api/host", R"({"kind":0})", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(Post(c.path, c.body), c.status) << c.path << " " << c.body.substr(0, 80);
  EXPECT_EQ(RawRequest(port_, "NONSENSE\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  // Stricter than the snapshot: a write that set a parameter to the value it already had would
  // show only in this log.
  EXPECT_TRUE(session_->Host().Mixer().SetParamLog().empty());
  // There is no change to poll for, so a late effect gets a fixed time to appear.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Snapshot(), before);
}

// Each step waits for both ends, the unit's LED or fader and the host's own state, since either
// could change without the other. Strips and tracks count from 0 in the calls and the JSON, so
// strip 2 is index 1.
TEST_F(SurfaceServerTest, InputPlaysTheModuleAndTheStateShowsWhatItSent) {
  // MUTE on strip 2: its LED and the host's track 2.
  EXPECT_EQ(Input(0, {HardwareInput::MutePress(1), HardwareInput::Release(16, 1)}), 202);
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return Lit(state, 0, "02 01") && state["mixer"]["tracks"][1]["mute"].get<bool>();
  }));
  // Strip 1's fader to the top: touch, the pair, release; the motor answers once let go.
  std::vector<DWORD> drag = {HardwareInput::FaderTouch(0, true)};
  // The last value, 16383, is the top of the 14-bit range (2^14 - 1). Each move is several
  // messages, added one by one.
  for (int value : {12000, 15000, 16383})
    for (DWORD message : HardwareInput::FaderMove(0, value)) drag.push_back(message);
  drag.push_back(HardwareInput::FaderTouch(0, false));
  // One request for the whole drag keeps touch, moves and release in order; separate requests
  // would each use a connection of their own.
  EXPECT_EQ(Input(0, drag), 202);
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return state["units"][0]["faders"][0] == 16383 && state["mixer"]["tracks"][0]["volumeText"] == "+6.0 dB";
  }));
  // The expansion unit's strips are tracks 9..16.
  EXPECT_EQ(Input(1, {HardwareInput::SoloPress(0), HardwareInput::Release(16, 8)}), 202);
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return Lit(state, 1, "13 00") && state["mixer"]["tracks"][8]["solo"].get<bool>();
  }));
  // PLAY: the lamp lights and the host's clock runs.
  EXPECT_EQ(Input(0, {HardwareInput::Press(16, 22), HardwareInput::Release(16, 22)}), 202);
  // The lamp's key is hexadecimal: 16 there is the 22 of the key pressed. More than 200 ticks
  // shows a clock that advances, not just a state that was set.
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return Lit(state, 0, "01 16") && state["transport"]["ticks"].get<int64_t>() > 200;
  }));
}

// The opposite direction to input: the edit is made in the host, and the unit's display or motor
// shows it only after the module has picked it up.
TEST_F(SurfaceServerTest, HostEditsFromThePageReachTheHardwareThroughTheModule) {
  EXPECT_EQ(Post("/api/host", R"({"op":"rename","kind":0,"strip":0,"name":"Kick"})"), 200);
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return state["mixer"]["tracks"][0]["name"] == "Kick" && state["units"][0]["upper"].get<std::string>().find("Kick") == 0;
  }));
  // The escape is decoded to U+00E9, kept by the host as the single byte 0xE9 and served again as
  // UTF-8, so both conversions are covered.
  EXPECT_EQ(Post("/api/host", R"({"op":"rename","kind":0,"strip":1,"name":"Caf\u00e9"})"), 200);
  EXPECT_EQ(session_->Host().Mixer().StripName(0, 1), "Caf\xE9") << "the host's 8-bit text";
  EXPECT_TRUE(WaitForState([](const Json& state) { return state["mixer"]["tracks"][1]["name"] == "Caf\u00e9"; }));
  EXPECT_EQ(Post("/api/host", R"({"op":"add","kind":0})"), 200);
  EXPECT_TRUE(WaitForState([](const Json& state) { return state["mixer"]["tracks"].size() == 25; }));
  // The host's own fader: the module moves the motor of strip 3.
  EXPECT_EQ(Post("/api/host", R"({"op":"param","kind":0,"strip":2,"type":0,"value":0.25})"), 200);
  // Any position below 8000, a little under half of 16383, passes, so the test does not depend on
  // the exact curve from parameter value to motor position.
  EXPECT_TRUE(WaitForState([](const Json& state) {
    const int motor = state["units"][0]["faders"][2];
    return motor >= 0 && motor < 8000;
  }));
}

TEST_F(SurfaceServerTest, EventsStreamTheModuleOutputAndAClosedStreamFreesItsPlace) {
  std::atomic<bool> sawLed{false};
  std::atomic<bool> sawMidi{false};
  // Only the reader thread touches this text; the two atomic flags carry the result out. It
  // gathers all the data because an event may be split between two calls of the receiver.
  std::string received;
  std::thread reader([&] {
    httplib::Client client = Client();
    client.Get("/api/events", [&](const char* data, size_t length) {
      received.append(data, length);
      if (received.find("event: midi") != std::string::npos) sawMidi = true;
      if (received.find("\"02 03\":127") != std::string::npos) sawLed = true;
      // Returning false makes the client drop the connection, the same as a page being closed.
      return !(sawLed && sawMidi);  // then the page goes away
    });
  });
  // Gives the reader time to connect, so that the press falls within its stream.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Input(0, {HardwareInput::MutePress(3)}), 202);
  reader.join();
  EXPECT_TRUE(sawLed);
  EXPECT_TRUE(sawMidi);

  // The streams are bounded; one that closes gives its place back and the server serves on.
  std::vector<std::thread> readers;
  std::atomic<int> open{0};
  std::atomic<bool> done{false};
  // A reader counts itself at its first data, once, which shows that the server has given it a
  // place. They all stay open until done is set, since the next check needs every place taken.
  for (int i = 0; i < SurfaceServer::kMaxEventStreams; ++i) {
    readers.emplace_back([&] {
      httplib::Client client = Client();
      bool counted = false;
      client.Get("/api/events", [&](const char*, size_t) {
        if (!counted) {
          counted = true;
          ++open;
        }
        return !done.load();
      });
    });
  }
  WaitUntil(3s, [&] { return open.load() >= SurfaceServer::kMaxEventStreams; }, 10ms);
  ASSERT_EQ(open.load(), SurfaceServer::kMaxEventStreams);
  {
    httplib::Client client = Client();
    const httplib::Result extra = client.Get("/api/events");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->status, 503);
  }
  // Set before the press: a receiver looks at the flag only when data arrives, so data sent
  // earlier would leave it reading on.
  done = true;
  EXPECT_EQ(Input(0, {HardwareInput::MutePress(3)}), 202);  // unmutes, and wakes the streams to notice
  // The readers refer to this test's local variables and must end before those do.
  for (std::thread& thread : readers) thread.join();
  // The second press of the same button toggled the mute off; seeing it shows that input and state
  // still work after the streams have closed.
  EXPECT_TRUE(WaitForState([](const Json& state) { return !Lit(state, 0, "02 03"); }));
}

class SmallQueueTest : public SurfaceServerTest {
 protected:
  SmallQueueTest() : SurfaceServerTest(8) {}
};

// The queue holds eight messages. Three are taken; six more would make nine, so none of them is;
// five then fill it exactly (3 + 5 = 8), which would fail had the refused request left anything
// behind. The next single message is one too many.
TEST_F(SmallQueueTest, AFullQueueRefusesWith503AndKeepsWhatItHolds) {
  // While input is held nothing leaves the queue, so the counts below do not depend on timing.
  session_->HoldInput(true);
  EXPECT_EQ(Input(0, {HardwareInput::MutePress(4), HardwareInput::SoloPress(4), HardwareInput::SelectPress(4)}), 202);
  EXPECT_EQ(Input(0, std::vector<DWORD>(6, HardwareInput::KnobTurn(7, 1))), 503) << "all or nothing";
  EXPECT_EQ(Input(0, std::vector<DWORD>(5, HardwareInput::KnobTurn(7, 1))), 202);
  EXPECT_EQ(Input(0, {HardwareInput::KnobTurn(7, 1)}), 503);
  // The presses accepted first must now be played, unharmed by the refusals after them.
  session_->HoldInput(false);
  EXPECT_TRUE(WaitForState([](const Json& state) {
    return Lit(state, 0, "02 04") && Lit(state, 0, "13 04") && state["mixer"]["tracks"][4]["mute"].get<bool>();
  }));
}

// Eight threads of 1250 requests make the ten thousand, far more than a queue of eight can hold at
// once. A request may be taken or refused, but each must be answered.
TEST_F(SmallQueueTest, ABurstOfTenThousandInputsLeavesTheUnitsResponding) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1250;
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::atomic<int> other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client = Client();
      // One connection serves all the requests of a thread, instead of a new one for each.
      client.set_keep_alive(true);
      for (int i = 0; i < kPerThread; ++i) {
        // Turns alternate between one step up and one down; masked to seven bits below, -1 is sent
        // as 127. Even threads play unit 0, odd ones unit 1.
        const int steps = (i + t) % 2 ? 1 : -1;
        const std::string body = Json{{"unit", t % 2}, {"midi", {{0xBF, 104 + 7, steps & 0x7F}}}}.dump();
        const httplib::Result result = client.Post("/api/input", body, "application/json");
        const int status = result ? result->status : -1;
        (status == 202 ? accepted : status == 503 ? refused : other)++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Together with the zero below, this shows that every request got 202 or 503 and no connection
  // was lost (-1 counts as other).
  EXPECT_EQ(accepted + refused, kThreads * kPerThread);
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(accepted.load(), 0);
  // The burst may still fill the queue for a moment (a refusal, nothing taken); it drains, so an
  // input is taken again soon, and played.
  const auto taken = [&](int unit) {
    // Repeating is harmless only because a refused request queues nothing: the press is played
    // once, while a second one would switch the mute off again.
    return WaitUntil(5s, [&] { return Input(unit, {HardwareInput::MutePress(6)}) == 202; }, 10ms);
  };
  EXPECT_TRUE(taken(0));
  EXPECT_TRUE(WaitForState([](const Json& state) { return Lit(state, 0, "02 06"); })) << "the units still respond";
  // The other unit is checked too, as half of the burst went to it.
  EXPECT_TRUE(taken(1));
  EXPECT_TRUE(WaitForState([](const Json& state) { return Lit(state, 1, "02 06"); }));
}

}  // namespace
