#pragma once
// A small HTTP server for tests, on 127.0.0.1 with a port the system picks. It runs
// in its own thread, answers every connection with the same scripted reply and
// records the raw request it received. Header-only; POSIX sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessora::test {

class Loopback_Http_Server {
 public:
  struct Reply {
    enum class Kind {
      Send,          // read the request, wait `delay`, send `bytes` (a byte every `trickle` when set), close
      Never_Answer,  // read the request and keep the connection open without a byte until the client leaves
      Close_At_Once  // close the connection as soon as it is accepted, before reading anything
    };
    Kind kind = Kind::Send;
    std::string bytes;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds trickle{0};
  };

  // A complete HTTP/1.0 reply with Content-Length and any extra header lines ("Name: value").
  static Reply Status(int code, const std::string& reason, const std::string& body,
                      const std::vector<std::string>& extra_headers = {}) {
    std::string bytes = "HTTP/1.0 " + std::to_string(code) + " " + reason + "\r\n";
    for (const auto& h : extra_headers) bytes += h + "\r\n";
    bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return Reply{Reply::Kind::Send, std::move(bytes), {}, {}};
  }
  static Reply Ok(const std::string& body) { return Status(200, "OK", body); }
  // Sent exactly as given: for replies without Content-Length or not HTTP at all.
  static Reply Raw(std::string bytes) { return Reply{Reply::Kind::Send, std::move(bytes), {}, {}}; }
  static Reply Delayed(Reply reply, std::chrono::milliseconds delay) {
    reply.delay = delay;
    return reply;
  }
  static Reply Trickled(Reply reply, std::chrono::milliseconds per_byte) {
    reply.trickle = per_byte;
    return reply;
  }
  static Reply Never_Answer() { return Reply{Reply::Kind::Never_Answer, {}, {}, {}}; }
  static Reply Close_At_Once() { return Reply{Reply::Kind::Close_At_Once, {}, {}, {}}; }

  explicit Loopback_Http_Server(Reply reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("test server: socket failed");
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~Loopback_Http_Server() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  Loopback_Http_Server(const Loopback_Http_Server&) = delete;
  Loopback_Http_Server& operator=(const Loopback_Http_Server&) = delete;

  uint16_t Port() const { return port_; }

  // Raw bytes of the last request received (up to the blank line), empty when none came.
  std::string Request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // Number of connections accepted so far.
  int Connections() const { return connections_; }

 private:
  static constexpr int kSlice_Ms = 10;

  bool Wait_Readable(int fd) const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kSlice_Ms) > 0;
  }

  // Sleeps for `span`, or less when the server stops.
  void Pause(std::chrono::milliseconds span) const {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  void Serve() {
    while (!stop_) {
      if (!Wait_Readable(listener_)) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      if (reply_.kind != Reply::Kind::Close_At_Once) Answer(client);
      ::close(client);
    }
  }

  void Answer(int client) {
    std::string request;
    char buffer[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      if (!Wait_Readable(client)) continue;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_ = request;
    }
    if (reply_.kind == Reply::Kind::Never_Answer) {
      // Hold the connection until the client gives up (or the server stops).
      while (!stop_) {
        if (!Wait_Readable(client)) continue;
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
      }
      return;
    }
    Pause(reply_.delay);
    if (reply_.trickle.count() > 0) {
      for (char c : reply_.bytes) {
        if (stop_ || ::send(client, &c, 1, MSG_NOSIGNAL) != 1) return;
        Pause(reply_.trickle);
      }
    } else {
      std::size_t sent = 0;
      while (!stop_ && sent < reply_.bytes.size()) {
        const ssize_t n = ::send(client, reply_.bytes.data() + sent, reply_.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client left early, e.g. because the reply is too large for it
        sent += static_cast<std::size_t>(n);
      }
    }
    ::shutdown(client, SHUT_WR);
  }

  const Reply reply_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

// A loopback port on which nothing listens, kept bound (not listening) for the
// object's life so that no other program can take it: connecting is refused.
class Unused_Loopback_Port {
 public:
  Unused_Loopback_Port() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("test: cannot reserve a loopback port");
    port_ = ntohs(address.sin_port);
  }
  ~Unused_Loopback_Port() { ::close(fd_); }
  Unused_Loopback_Port(const Unused_Loopback_Port&) = delete;
  Unused_Loopback_Port& operator=(const Unused_Loopback_Port&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace tessora::test
