#pragma once
// One window program per settings file. Two windows over one Tessora.xml
// would each write their whole settings over the other's at close, so a
// second start asks the running one to come to the front and ends.
//
// The running program listens on a local (AF_UNIX) socket in the user's
// runtime folder, named after the settings folder's canonical path. A start
// connects to it: connected, it sends "raise\n", waits briefly for "ok\n" and
// ends; nothing there, it becomes the listener itself. A socket file left by
// a program that died (connection refused) is removed first. The decision is
// taken under a lock (flock on "<socket>.lock"), so two starts at the same
// moment cannot both become the listener. tessora-cli never takes part.
#include <string>
#include <sys/types.h>

namespace tessora {

// The folder for the user's sockets: $XDG_RUNTIME_DIR when it is an absolute
// folder of this user closed to others; else <temp>/tessora-<uid>, made with
// 0700 when missing and used only when it is this user's and closed to
// others. "" with `error` when there is none.
std::string Instance_Runtime_Folder(std::string& error);

// The canonical form of `path`: links and "." / ".." resolved for the part
// that exists, the rest appended as written. A settings folder that is not
// made yet (the first start of an installed program) so gets the name it
// will have.
std::string Canonical_Folder(const std::string& path);

// <runtime_folder>/tessora-<16 hex digits of a hash of the canonical settings folder>.
std::string Instance_Socket_Path(const std::string& runtime_folder, const std::string& settings_folder);

class Single_Instance {
 public:
  enum class Outcome {
    Server,        // this program listens; the first of its settings folder
    Raised_Other,  // another program of the same settings folder was asked to come to the front
    Unavailable,   // no socket could be used (see Error): run without the check
  };

  Single_Instance() = default;
  Single_Instance(const Single_Instance&) = delete;
  Single_Instance& operator=(const Single_Instance&) = delete;
  // A listener closes its socket and removes the file, when it is still its own.
  ~Single_Instance();

  // Asks the program listening on `socket_path` to come to the front, or
  // becomes the listener. `reply_wait_ms`: how long the asking side waits for
  // the answer (a busy program may answer late; it is asked all the same).
  Outcome Claim(const std::string& socket_path, int reply_wait_ms = 3000);

  // Claim for the settings folder, in the user's runtime folder.
  Outcome Claim_For_Settings(const std::string& settings_folder);

  // Listener: the listening socket (non-blocking), for a notifier; -1 otherwise.
  int Listen_Fd() const { return fd_; }

  // Listener: answers every connection waiting now and returns how many asked
  // to come to the front. Each connection gets at most `wait_ms` to send its
  // request; anything else than "raise" is closed without an answer.
  int Take_Requests(int wait_ms = 500);

  const std::string& Socket_Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  Outcome Unavailable(const std::string& why);

  int fd_ = -1;
  std::string path_;
  std::string error_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace tessora
