#include "platform/Posix_Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace tessora {

namespace {

using Clock = std::chrono::steady_clock;

// Releases the spawn attributes, file actions and the output file on every way out.
struct Spawn_Setup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  int output_fd = -1;
  ~Spawn_Setup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (output_fd >= 0) ::close(output_fd);
  }
};

void Sleep_10_Ms() {
  timespec wait{0, 10 * 1000 * 1000};
  timespec rest{};
  while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

std::string Start_Error(const std::string& file, int error) {
  return "Cannot start \"" + file + "\": " + std::system_category().message(error);
}

// The environment of this process with the request's variables set and unset.
std::vector<std::string> Child_Environment(const std::vector<std::pair<std::string, std::string>>& set,
                                           const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : set) replaced = replaced || n == name;
    for (const std::string& n : unset) replaced = replaced || n == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [n, v] : set) env.push_back(n + "=" + v);
  return env;
}

// What the watcher thread and the handles share.
struct Watch {
  pid_t pid = -1;
  std::mutex lock;
  bool ended = false;
  bool stop_asked = false;
  uint32_t grace_ms = 0;
};

class Posix_Running_Program final : public Running_Program {
 public:
  explicit Posix_Running_Program(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
  void Stop(uint32_t grace_ms) override {
    std::lock_guard<std::mutex> hold(watch_->lock);
    if (watch_->ended || watch_->stop_asked) return;
    watch_->stop_asked = true;
    watch_->grace_ms = grace_ms;
    // The group's id is the program's pid (it leads a group of its own);
    // Wine's processes and any helper the updater started are in it.
    ::kill(-watch_->pid, SIGTERM);
  }

 private:
  std::shared_ptr<Watch> watch_;
};

// Waits for the program's end, carries out a Stop, and reports the end.
void Watch_Program(std::shared_ptr<Watch> watch, std::function<void(const Launch_End&)> on_end) {
  Clock::time_point stop_time{};
  bool stopping = false;
  bool killed = false;
  Launch_End end;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(watch->pid, &status, WNOHANG);
    if (r == watch->pid) {
      if (WIFEXITED(status)) {
        end.How = Launch_End::Kind::Exited;
        end.Status = WEXITSTATUS(status);
      } else {
        end.How = Launch_End::Kind::Signalled;
        end.Status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      }
      break;
    }
    if (r < 0 && errno != EINTR) {
      // ECHILD: collected elsewhere (SIGCHLD set to be ignored collects
      // children by itself); its status is gone.
      end.How = Launch_End::Kind::Exited;
      end.Status = 0;
      break;
    }
    {
      std::lock_guard<std::mutex> hold(watch->lock);
      if (watch->stop_asked && !stopping) {
        stopping = true;
        stop_time = Clock::now();
      }
      if (stopping && !killed && Clock::now() - stop_time >= std::chrono::milliseconds(watch->grace_ms)) {
        killed = true;
        ::kill(-watch->pid, SIGKILL);
      }
    }
    Sleep_10_Ms();
  }
  {
    std::lock_guard<std::mutex> hold(watch->lock);
    watch->ended = true;
    // After a stop, what the group started and left behind goes too.
    if (watch->stop_asked && ::kill(-watch->pid, 0) == 0) ::kill(-watch->pid, SIGKILL);
  }
  if (on_end) on_end(end);
}

}  // namespace

std::shared_ptr<Running_Program> Posix_Launcher::Start_Program(const Launch_Request& request,
                                                               std::function<void(const Launch_End&)> On_End,
                                                               Launch_Outcome& outcome) {
  outcome = Launch_Outcome{};
  const std::string& NomeSW = request.NomeSW;
  auto fail = [&](int error) -> std::shared_ptr<Running_Program> {
    outcome.Error = Start_Error(NomeSW, error);
    outcome.Error_Code = error;
    return nullptr;
  };

  std::vector<char*> argv;
  argv.reserve(request.Parameter.size() + 2);
  argv.push_back(const_cast<char*>(NomeSW.c_str()));
  for (const std::string& p : request.Parameter) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env_text = Child_Environment(request.Environment, request.Unset_Environment);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Spawn_Setup setup;
  int rc = posix_spawnattr_init(&setup.attr);
  if (rc != 0) return fail(rc);
  setup.attr_ok = true;
  rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return fail(rc);
  setup.actions_ok = true;

  // A clean start: signals the parent ignores or blocks (a toolkit may ignore
  // SIGPIPE, for instance) are back to their defaults in the child. It leads
  // a process group of its own, so that a stop reaches everything it starts.
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
  posix_spawnattr_setsigmask(&setup.attr, &no_signals);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  if (!request.Output_File.empty()) {
    // Never through a link, never waiting for a reader (a FIFO named like
    // the log would stop the program here), and only a regular file.
    // The message names the log, not the program (no Error_Code, which
    // would make the program's name and the bare reason the message).
    auto open_failed = [&](const std::string& reason) -> std::shared_ptr<Running_Program> {
      outcome.Error = "Cannot open \"" + request.Output_File + "\": " + reason;
      return nullptr;
    };
    setup.output_fd =
        ::open(request.Output_File.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    // ENXIO: a FIFO without a reader, a socket or a device without its driver.
    if (setup.output_fd < 0)
      return open_failed(errno == ENXIO ? "it is not a regular file" : std::system_category().message(errno));
    struct stat st {};
    if (::fstat(setup.output_fd, &st) != 0) return open_failed(std::system_category().message(errno));
    if (!S_ISREG(st.st_mode)) return open_failed("it is not a regular file");
    // The updater writes to it as to any file.
    const int flags = ::fcntl(setup.output_fd, F_GETFL);
    if (flags < 0 || ::fcntl(setup.output_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      return open_failed(std::system_category().message(errno));
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, setup.output_fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, setup.output_fd, 2);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Sockets and files this program holds open are not the updater's business.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif

  // posix_spawn (not posix_spawnp): the file is taken as given, no PATH
  // search. glibc reports a failed exec (missing file, no execute permission,
  // not an executable) as the result of this call.
  auto watch = std::make_shared<Watch>();
  rc = posix_spawn(&watch->pid, NomeSW.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return fail(rc);
  outcome.Started = true;
  try {
    std::thread(Watch_Program, watch, std::move(On_End)).detach();
  } catch (const std::system_error& e) {
    // No watcher can be made: the program must not run unwatched.
    ::kill(-watch->pid, SIGKILL);
    while (waitpid(watch->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    outcome.Started = false;
    outcome.Error = Start_Error(NomeSW, e.code().value());
    outcome.Error_Code = e.code().value();
    return nullptr;
  }
  return std::make_shared<Posix_Running_Program>(watch);
}

}  // namespace tessora
