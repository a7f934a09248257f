#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessora {

// One plain-HTTP GET: host, port, the path with its query, and the exact request
// headers to send besides Host.
struct Http_Request {
  std::string Host;
  uint16_t Port = 80;
  std::string Path_And_Query;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// The program's HTTP client. The real one is tessora::Curl_Http_Client
// (platform/Curl_Http_Client.h); tests and windows may put their own in its place.
class Http_Client {
 public:
  virtual ~Http_Client() = default;

  // Body of a 2xx reply, or nullopt on any failure. `idle` is called about every
  // 10-20 ms while waiting so the caller can repaint its windows.
  virtual std::optional<std::string> Get(const Http_Request& request, const std::function<void()>& idle) = 0;
};

}  // namespace tessora
