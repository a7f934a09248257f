// One window program per settings file: the socket's name, the claim of a
// first and a second start, stale sockets and the runtime folder.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/Single_Instance.h"
#include "support/Temp_Folder.h"

namespace tessora {
namespace {

using testing::Temp_Folder;
namespace fs = std::filesystem;

// A socket file with nobody listening, as a program killed with SIGKILL leaves it.
void Leave_Dead_Socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(fd);
}

// Sends `request` to the socket and returns what comes back within a second.
std::string Ask(const std::string& path, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    pollfd p{fd, POLLIN, 0};
    char buf[16];
    if (::poll(&p, 1, 1000) == 1)
      if (const ssize_t n = ::recv(fd, buf, sizeof buf, 0); n > 0) answer.assign(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST(Single_Instance, SocketNameFollowsTheCanonicalSettingsFolder) {
  Temp_Folder tmp;
  const std::string a = (tmp.Path / "a").string(), b = (tmp.Path / "b").string();
  fs::create_directory(a);
  fs::create_directory(b);
  fs::create_directory_symlink(a, tmp.Path / "link");
  const std::string run = "/run/user/1000";
  const std::string name = Instance_Socket_Path(run, a);
  EXPECT_EQ(name.rfind(run + "/tessora-", 0), 0u) << name;
  EXPECT_EQ(name.size(), run.size() + std::strlen("/tessora-") + 16);
  EXPECT_EQ(Instance_Socket_Path(run, (tmp.Path / "link").string()), name);
  EXPECT_EQ(Instance_Socket_Path(run, a + "/"), name);
  EXPECT_EQ(Instance_Socket_Path(run, (tmp.Path / "b" / ".." / "a").string()), name);
  EXPECT_NE(Instance_Socket_Path(run, b), name);
  // Not made yet (an installed program's first start): the name it will have.
  EXPECT_EQ(Canonical_Folder((tmp.Path / "link" / "new" / "tessora").string()), a + "/new/tessora");
  EXPECT_EQ(Instance_Socket_Path(run, (tmp.Path / "link" / "new").string()), Instance_Socket_Path(run, a + "/new"));
}

TEST(Single_Instance, SecondClaimAsksTheFirstWhichAnswers) {
  Temp_Folder tmp;
  const std::string path = (tmp.Path / "tessora-socket").string();
  int raised = -1;
  {
    Single_Instance first;
    ASSERT_EQ(first.Claim(path), Single_Instance::Outcome::Server) << first.Error();
    ASSERT_GE(first.Listen_Fd(), 0);
    EXPECT_TRUE(fs::is_socket(path));

    // Anything but the request is closed unanswered and raises nothing.
    EXPECT_EQ(Ask(path, "hello\n"), "");
    EXPECT_EQ(first.Take_Requests(100), 0);

    std::thread listener([&] {
      pollfd p{first.Listen_Fd(), POLLIN, 0};
      if (::poll(&p, 1, 5000) == 1) raised = first.Take_Requests();
    });
    Single_Instance second;
    EXPECT_EQ(second.Claim(path), Single_Instance::Outcome::Raised_Other) << second.Error();
    listener.join();
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second.Listen_Fd(), -1);
    EXPECT_TRUE(fs::is_socket(path)) << "the second start must leave the first's socket alone";
  }
  // The first ended: its socket went with it, and the next start is the first again.
  EXPECT_FALSE(fs::exists(path));
  Single_Instance next;
  EXPECT_EQ(next.Claim(path), Single_Instance::Outcome::Server) << next.Error();
}

TEST(Single_Instance, StaleSocketIsReplacedOtherFilesAreNot) {
  Temp_Folder tmp;
  const std::string dead = (tmp.Path / "dead").string();
  Leave_Dead_Socket(dead);
  ASSERT_TRUE(fs::is_socket(dead));
  Single_Instance first;
  ASSERT_EQ(first.Claim(dead), Single_Instance::Outcome::Server) << first.Error();
  std::thread listener([&] {
    pollfd p{first.Listen_Fd(), POLLIN, 0};
    if (::poll(&p, 1, 5000) == 1) first.Take_Requests();
  });
  EXPECT_EQ(Ask(dead, "raise\n"), "ok\n");
  listener.join();

  // A file of the user's that happens to have the name is never removed.
  const std::string file = (tmp.Path / "file").string();
  testing::Write(file, "keep me");
  Single_Instance other;
  EXPECT_EQ(other.Claim(file), Single_Instance::Outcome::Unavailable);
  EXPECT_FALSE(other.Error().empty());
  EXPECT_EQ(testing::Read(file), "keep me");

  Single_Instance too_long;
  EXPECT_EQ(too_long.Claim("/" + std::string(200, 'x')), Single_Instance::Outcome::Unavailable);
}

// Restores an environment variable at the end of a test.
struct Env_Guard {
  std::string name;
  std::string old;
  bool had;
  explicit Env_Guard(const char* n) : name(n), had(std::getenv(n) != nullptr) {
    if (had) old = std::getenv(n);
  }
  ~Env_Guard() {
    if (had) ::setenv(name.c_str(), old.c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(Single_Instance, RuntimeFolderIsPrivateToTheUser) {
  Temp_Folder tmp;
  Env_Guard xdg("XDG_RUNTIME_DIR"), tmpdir("TMPDIR");
  ::setenv("TMPDIR", tmp.Path.c_str(), 1);
  const std::string own = (tmp.Path / "run").string();
  fs::create_directory(own);
  std::string error;

  ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  EXPECT_EQ(Instance_Runtime_Folder(error), own);

  // Open to others, or not absolute: a folder of its own under TMPDIR, 0700.
  const std::string fallback = (tmp.Path / ("tessora-" + std::to_string(::getuid()))).string();
  for (const char* xdg_value : {"", "relative/run", "open"}) {
    SCOPED_TRACE(xdg_value);
    if (std::string(xdg_value) == "open") {
      ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
      ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
    } else {
      ::setenv("XDG_RUNTIME_DIR", xdg_value, 1);
    }
    EXPECT_EQ(Instance_Runtime_Folder(error), fallback);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // A fallback folder open to others is not used.
  ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
  error.clear();
  EXPECT_EQ(Instance_Runtime_Folder(error), "");
  EXPECT_NE(error.find(fallback), std::string::npos) << error;
}

}  // namespace
}  // namespace tessora
