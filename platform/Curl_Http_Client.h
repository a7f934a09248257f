#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "base/Http_Client.h"

namespace tessora {

// Plain-HTTP GET through libcurl. Sends an HTTP/1.0 request with Host and exactly
// the request's headers (no Accept of curl's own, no cookies, no authentication, no
// proxy whatever the environment says), follows no redirect and speaks only http.
// Fails (nullopt) on: an unusable host or path, no connection within
// `connect_timeout`, no complete reply within `total_timeout`, a status other than
// 2xx (a 3xx included), or a body larger than `max_reply_bytes`.
//
// Get keeps no state between calls, so a call made from inside another call's
// `idle` (the caller's event processing) is safe. An exception thrown by `idle`
// leaves Get after its handles are released.
//
// libcurl (and the TLS, Kerberos, LDAP... libraries it pulls in) is not linked:
// the first Get loads `library` with dlopen, so that a program start that never
// checks for a new version does not load it at all. When it cannot be loaded,
// every Get fails, Load_Error() says why, and the reason is written once to
// standard error.
class Curl_Http_Client : public Http_Client {
 public:
  static constexpr const char* kLibrary = "libcurl.so.4";

  explicit Curl_Http_Client(std::chrono::milliseconds connect_timeout = std::chrono::seconds(5),
                            std::chrono::milliseconds total_timeout = std::chrono::seconds(15),
                            std::size_t max_reply_bytes = 64 * 1024, std::string library = kLibrary);

  std::optional<std::string> Get(const Http_Request& request, const std::function<void()>& idle) override;

  // Why the library could not be loaded; empty while it loads (or before the first Get).
  const std::string& Load_Error() const { return load_error_; }

 private:
  std::string library_;
  std::string load_error_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds total_timeout_;
  std::size_t max_reply_bytes_;
};

}  // namespace tessora
