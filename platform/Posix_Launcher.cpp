#include "platform/Posix_Launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

extern char** environ;

namespace tessora {

namespace {

// Releases the spawn attributes and file actions on every way out.
struct Spawn_Setup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  ~Spawn_Setup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

void Sleep_10_Ms() {
  timespec wait{0, 10 * 1000 * 1000};
  timespec rest{};
  while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

// Waits for the end of a program that outlived the launcher's wait, on a
// thread of its own, so that its exit status is collected and it never stays
// behind as a zombie.
void Reap_Later(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be made: the program keeps running and is collected, if
    // at all, when this process ends. Nothing better is possible here.
  }
}

std::string Start_Error(const std::string& file, int error) {
  return "Cannot start \"" + file + "\": " + std::system_category().message(error);
}

}  // namespace

Launch_Outcome Posix_Launcher::Start_Program(const std::string& NomeSW, const std::vector<std::string>& Parameter,
                                             uint8_t /*tipo*/, uint32_t limit_ms) {
  // tipo chooses the window's show mode on systems where the starter decides
  // it; here the started program opens its own windows, so every value is
  // accepted and none changes the start.
  Launch_Outcome outcome;

  std::vector<char*> argv;
  argv.reserve(Parameter.size() + 2);
  argv.push_back(const_cast<char*>(NomeSW.c_str()));
  for (const std::string& p : Parameter) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  Spawn_Setup setup;
  int rc = posix_spawnattr_init(&setup.attr);
  if (rc != 0) {
    outcome.Error = Start_Error(NomeSW, rc);
    outcome.Error_Code = rc;
    return outcome;
  }
  setup.attr_ok = true;
  rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) {
    outcome.Error = Start_Error(NomeSW, rc);
    outcome.Error_Code = rc;
    return outcome;
  }
  setup.actions_ok = true;

  // A clean start: signals the parent ignores or blocks (a toolkit may ignore
  // SIGPIPE, for instance) are back to their defaults in the child.
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Sockets and files this program holds open are not the updater's business.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif

  // posix_spawn (not posix_spawnp): the file is taken as given, no PATH
  // search. glibc reports a failed exec (missing file, no execute permission,
  // not an executable) as the result of this call.
  pid_t pid = -1;
  rc = posix_spawn(&pid, NomeSW.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) {
    outcome.Error = Start_Error(NomeSW, rc);
    outcome.Error_Code = rc;
    return outcome;
  }
  outcome.Started = true;

  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::milliseconds(limit_ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      outcome.Ended = true;
      break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      // ECHILD: the child was collected elsewhere (SIGCHLD set to be
      // ignored collects children by itself), so it has ended.
      outcome.Ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start >= limit) {
      Reap_Later(pid);
      break;
    }
    Sleep_10_Ms();
  }
  return outcome;
}

}  // namespace tessora
