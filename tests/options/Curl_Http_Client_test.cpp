// The real HTTP client against a loopback server: what goes on the wire, and how
// each kind of answer (or its absence) ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "options/Version_Check.h"
#include "platform/Curl_Http_Client.h"
#include "support/Loopback_Http_Server.h"

using namespace tessora;
using tessora::test::Loopback_Http_Server;
using tessora::test::Unused_Loopback_Port;
using namespace std::chrono_literals;
using Server = Loopback_Http_Server;

namespace {

// Changes only the host and port of the program's own request, so the path and headers under test
// stay the ones it really sends. The port has to come from a server that already exists.
Http_Request Loopback_Version_Request(uint16_t port) {
  Http_Request r = Version_Request();
  r.Host = "127.0.0.1";
  r.Port = port;
  return r;
}

// Short time-outs keep the failing cases quick.
Curl_Http_Client Quick_Client(std::size_t max_reply = 64 * 1024) { return Curl_Http_Client(300ms, 300ms, max_reply); }

// Sets proxy variables for the scope of one test and takes them away again, also
// when an assertion leaves the test early.
class Proxy_Environment {
 public:
  // The final 1 makes setenv replace a value that is already set, so the test's proxy holds
  // whatever the machine has configured. setenv copies the text, so the argument may be a
  // temporary.
  explicit Proxy_Environment(const std::string& proxy) {
    for (const char* name : kNames) setenv(name, proxy.c_str(), 1);
  }
  ~Proxy_Environment() {
    for (const char* name : kNames) unsetenv(name);
  }

 private:
  // libcurl takes http_proxy in lower case only and falls back to all_proxy in either case; with
  // all four set, no spelling escapes the test.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
};

// Splits at each CRLF and drops whatever follows the last one. "A\r\nB\r\n\r\n" gives "A", "B" and
// "", so a complete request head ends with an empty entry.
std::vector<std::string> Lines(const std::string& raw) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = raw.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(raw.substr(start, end - start));
  return lines;
}

// Whether a libcurl is mapped into this process.
bool Libcurl_Mapped() {
  // Linux lists each mapped file with its path here, so the library's name appears once it has
  // been loaded. If the file can't be opened, the answer is false.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libcurl") != std::string::npos) return true;
  return false;
}

}  // namespace

// libcurl is loaded by the first request, not at program start.
TEST(Curl_Http_Client, LoadsLibcurlOnlyAtTheFirstGet) {
  // The check needs a process in which nothing has made a request yet. Once the library is mapped
  // the first load can't be observed any more, so the test is skipped rather than failed.
  if (Libcurl_Mapped()) GTEST_SKIP() << "an earlier test of this process loaded libcurl";
  Server server(Server::Ok("VER. 1.002"));
  Curl_Http_Client client(2s, 5s);
  EXPECT_FALSE(Libcurl_Mapped());
  EXPECT_EQ(client.Get(Loopback_Version_Request(server.Port()), {}), "VER. 1.002");
  EXPECT_TRUE(Libcurl_Mapped());
  EXPECT_EQ(client.Load_Error(), "");
}

// A library that is missing or is not libcurl: every request fails, nothing is
// sent, the reason names the library, and a usable client is not affected.
TEST(Curl_Http_Client, UnloadableLibraryFailsEveryRequestWithTheReason) {
  Server server(Server::Ok("VER. 1.002"));
  const Http_Request request = Loopback_Version_Request(server.Port());
  struct Case {
    const char* library;
    const char* reason;
  };
  // The two rows fail at different stages: the first file can't be opened at all, while the maths
  // library loads but lacks the first curl function looked up. The reason is matched as a part of
  // the message, since the loader's own wording varies.
  const Case cases[] = {
      {"libcurl-not-installed.so.4", "libcurl-not-installed.so.4"},
      {"libm.so.6", "libm.so.6: symbol curl_global_init missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    Curl_Http_Client client(300ms, 300ms, 64 * 1024, c.library);
    EXPECT_EQ(client.Get(request, {}), std::nullopt);
    EXPECT_NE(client.Load_Error().find(c.reason), std::string::npos) << client.Load_Error();
    EXPECT_FALSE(Check_Version(client, request, {}));
  }
  // Counted before the working client below connects. That last request then shows that the server
  // was answering all along, so the zero comes from the clients and not from a dead server.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(Quick_Client().Get(request, {}), "VER. 1.002");
}

TEST(Curl_Http_Client, SendsAPlainHttp10GetWithExactlyTheGivenHeaders) {
  // A proxy named in the environment must be ignored: it points at a port where nothing listens.
  Unused_Loopback_Port dead;
  // Set before the client is built, so neither its construction nor a request can miss it. A
  // client that obeyed it would go to the dead port, and the first assertion on the reply would
  // fail.
  const Proxy_Environment environment("http://127.0.0.1:" + std::to_string(dead.Port()));

  Server server(Server::Status(200, "OK", "VER. 1.001", {"Set-Cookie: session=42"}));
  Curl_Http_Client client(2s, 5s);
  const Http_Request request = Loopback_Version_Request(server.Port());
  ASSERT_EQ(client.Get(request, {}), "VER. 1.001");
  // A second request: a cookie set by the first one must not come back.
  ASSERT_EQ(client.Get(request, {}), "VER. 1.001");

  const auto lines = Lines(server.Request());
  // With a single line, the header range below would start after its own end, so the test has to
  // stop here.
  ASSERT_GE(lines.size(), 2u) << server.Request();
  EXPECT_EQ(lines[0], "GET /home/download/GetversionSW.asp?nomesw=KS40125 HTTP/1.0");
  EXPECT_EQ(lines.back(), "");  // the blank line that ends the head
  // A multiset ignores the order of the headers but counts repeats. A doubled Host, a Cookie or
  // any header added by the library therefore makes the comparison fail.
  std::multiset<std::string> headers(lines.begin() + 1, lines.end() - 1);
  EXPECT_EQ(headers, (std::multiset<std::string>{
                         "Host: 127.0.0.1:" + std::to_string(server.Port()),
                         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
                     }))
      << server.Request();
  // One connection for each of the two requests: the client doesn't reuse the first.
  EXPECT_EQ(server.Connections(), 2);
}

TEST(Curl_Http_Client, CheckVersionOverTheWire) {
  struct Case {
    const char* name;
    Loopback_Http_Server::Reply reply;
    bool newer;
  };
  // The rows with an error status carry a version newer than the program's 1.001, so only the
  // status can make them false. The reply without HTTP does the same: read as a headless HTTP/0.9
  // answer, it would count as an update.
  const Case cases[] = {
      {"newer", Server::Ok("VER. 1.002"), true},
      {"newer, line break after it", Server::Ok("VER. 1.002\r\n"), true},
      {"newer, body ends with the connection", Server::Raw("HTTP/1.0 200 OK\r\n\r\nVER. 1.002"), true},
      {"equal", Server::Ok("VER. 1.001"), false},
      {"older", Server::Ok("VER. 0.999"), false},
      {"unknown code", Server::Ok("VER. 0.000"), false},
      {"garbage body", Server::Ok("<html><body>Service unavailable</body></html>"), false},
      {"empty body", Server::Ok(""), false},
      {"not HTTP at all", Server::Raw("VER. 1.002\r\n"), false},
      {"error status with a version body", Server::Status(500, "Internal Server Error", "VER. 1.002"), false},
      {"not found", Server::Status(404, "Not Found", "VER. 1.002"), false},
      {"closed at once", Server::Close_At_Once(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.reply);
    auto client = Quick_Client();
    EXPECT_EQ(Check_Version(client, Loopback_Version_Request(server.Port()), {}), c.newer);
  }
}

TEST(Curl_Http_Client, RedirectIsAFailureAndIsNotFollowed) {
  Server server(Server::Status(302, "Found", "VER. 1.002", {"Location: /elsewhere"}));
  auto client = Quick_Client();
  const Http_Request request = Loopback_Version_Request(server.Port());
  EXPECT_EQ(client.Get(request, {}), std::nullopt);
  // Has to come before Check_Version, which makes a request of its own. A followed redirect would
  // have shown up as a second connection.
  EXPECT_EQ(server.Connections(), 1);
  EXPECT_FALSE(Check_Version(client, request, {}));
}

TEST(Curl_Http_Client, RepliesLargerThanTheCapFail) {
  // The cap is inclusive: 1000 bytes arrive whole, 1001 fail. Nothing is cut to fit, because a
  // shortened reply could still read as a valid version.
  const std::size_t cap = 1000;
  const std::string fits(cap, 'x');
  const std::string too_big(cap + 1, 'x');
  auto client = Quick_Client(cap);
  {
    Server server(Server::Ok(fits));
    EXPECT_EQ(client.Get(Loopback_Version_Request(server.Port()), {}), fits);
  }
  {  // announced by Content-Length
    Server server(Server::Ok(too_big));
    EXPECT_EQ(client.Get(Loopback_Version_Request(server.Port()), {}), std::nullopt);
  }
  {  // unannounced: the body ends with the connection
    // Without a Content-Length the size is known only as the bytes arrive, so the client has to
    // count them while receiving.
    Server server(Server::Raw("HTTP/1.0 200 OK\r\n\r\n" + too_big));
    EXPECT_EQ(client.Get(Loopback_Version_Request(server.Port()), {}), std::nullopt);
  }
  {  // the default cap is 64 KiB
    // The body is 10 + 65536 = 65546 bytes. Its blanks wouldn't spoil the version, so a client
    // without the cap would report an update here.
    Server server(Server::Raw("HTTP/1.0 200 OK\r\n\r\nVER. 1.002" + std::string(64 * 1024, ' ')));
    Curl_Http_Client defaults;
    EXPECT_FALSE(Check_Version(defaults, Loopback_Version_Request(server.Port()), {}));
  }
}

TEST(Curl_Http_Client, SlowServersEndAtTheTimeOutWhileIdleKeepsRunning) {
  struct Case {
    const char* name;
    Loopback_Http_Server::Reply reply;
  };
  const Case cases[] = {
      {"never answers", Server::Never_Answer()},
      {"answers too late", Server::Delayed(Server::Ok("VER. 1.002"), 3s)},
      // Bytes keep coming, so only a limit on the whole request ends it.
      {"trickles", Server::Trickled(Server::Ok("VER. 1.002" + std::string(200, ' ')), 20ms)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.reply);
    auto client = Quick_Client();
    int idles = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Check_Version(client, Loopback_Version_Request(server.Port()), [&] { ++idles; }));
    const auto took = std::chrono::steady_clock::now() - start;
    // The late reply is sent only after 3 s, so a client that waited for it can't pass. The
    // distance from the 300 ms limits leaves room for a slow machine.
    EXPECT_LT(took, 3s);
    // At 20 ms a call, 300 ms would give about 15 calls; asking for 5 tolerates delays but still
    // fails if the wait blocks without calling idle.
    EXPECT_GE(idles, 5);  // 300 ms at one call per 10-20 ms
  }
}

TEST(Curl_Http_Client, DelayedReplyWithinTheTimeOutArrivesWithIdleCalls) {
  Server server(Server::Delayed(Server::Ok("VER. 1.002"), 200ms));
  // Longer limits than Quick_Client's, whose 300 ms would be too close to the 200 ms delay on a
  // busy machine.
  Curl_Http_Client client(2s, 5s);
  int idles = 0;
  EXPECT_TRUE(Check_Version(client, Loopback_Version_Request(server.Port()), [&] { ++idles; }));
  EXPECT_GE(idles, 3);
}

TEST(Curl_Http_Client, RefusedConnectionFails) {
  Unused_Loopback_Port dead;
  auto client = Quick_Client();
  int idles = 0;
  EXPECT_EQ(client.Get(Loopback_Version_Request(dead.Port()), [&] { ++idles; }), std::nullopt);
  EXPECT_FALSE(Check_Version(client, Loopback_Version_Request(dead.Port()), {}));
}

TEST(Curl_Http_Client, RequestsThatCouldNotBeSentAsGivenFailWithoutConnecting) {
  Server server(Server::Ok("VER. 1.002"));
  auto client = Quick_Client();
  const Http_Request good = Loopback_Version_Request(server.Port());
  struct Case {
    const char* name;
    Http_Request request;
  };
  std::vector<Case> cases;
  // Each case starts from a copy of the working request and changes one field, so a failure can be
  // put down to that field alone.
  auto with = [&](const char* name, auto change) {
    Http_Request r = good;
    change(r);
    cases.push_back({name, r});
  };
  with("user info in the host", [](Http_Request& r) { r.Host = "user@127.0.0.1"; });
  with("path in the host", [](Http_Request& r) { r.Host = "127.0.0.1/x"; });
  with("empty host", [](Http_Request& r) { r.Host.clear(); });
  with("port 0", [](Http_Request& r) { r.Port = 0; });
  with("path without slash", [](Http_Request& r) { r.Path_And_Query = "home"; });
  with("blank in the path", [](Http_Request& r) { r.Path_And_Query = "/a b"; });
  // Sent as it stands, the line break would end the request line and turn the rest into a header
  // of its own.
  with("line break in the path", [](Http_Request& r) { r.Path_And_Query = "/a\r\nX-Injected: 1"; });
  with("line break in a header", [](Http_Request& r) { r.Headers[0].second = "x\r\nCookie: a=b"; });
  with("header name with a colon", [](Http_Request& r) { r.Headers[0].first = "Accept: x"; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.Get(c.request, {}), std::nullopt);
  }
  // Read before the good request connects; that request then proves that the server and the client
  // both still work after the refusals.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(client.Get(good, {}), "VER. 1.002");
}

TEST(Curl_Http_Client, ExceptionFromIdleLeavesTheClientUsable) {
  // The delay keeps the request waiting long enough for idle to be called, and so to throw, before
  // the reply is there.
  Server slow(Server::Delayed(Server::Ok("VER. 1.002"), 300ms));
  Curl_Http_Client client(2s, 5s);
  const auto request = Loopback_Version_Request(slow.Port());
  // Get lets the exception through to its caller, whereas Check_Version turns the same exception
  // into false. The last check uses the same client again, so an abandoned transfer must leave
  // nothing behind in it.
  EXPECT_THROW(client.Get(request, [] { throw std::runtime_error("window closed"); }), std::runtime_error);
  EXPECT_FALSE(Check_Version(client, request, [] { throw std::runtime_error("window closed"); }));
  EXPECT_TRUE(Check_Version(client, request, {}));
}

TEST(Curl_Http_Client, RequestStartedFromIdleOfAnotherCompletesBoth) {
  // The caller's idle processes window events, and a timer's check may start there.
  Server outer(Server::Delayed(Server::Ok("VER. 1.002"), 200ms));
  Server inner(Server::Ok("VER. 0.999"));
  Curl_Http_Client client(2s, 5s);
  std::optional<std::string> nested;
  bool started = false;
  const auto outer_reply = client.Get(Loopback_Version_Request(outer.Port()), [&] {
    if (started) return;
    // Set before the nested request, so that later idle calls of the outer one don't start
    // another.
    started = true;
    nested = client.Get(Loopback_Version_Request(inner.Port()), {});
  });
  // The two servers give different versions, so a reply that landed in the wrong request would be
  // noticed.
  EXPECT_EQ(outer_reply, "VER. 1.002");
  EXPECT_EQ(nested, "VER. 0.999");
}
