// The version service's reply comes from the network. Its version number is
// -1 or a four-digit number; a reply counts as newer only when its number is
// above the program's own; the whole check through an HTTP client gives the
// same answer and never throws.
#include <string>

#include "base/Http_Client.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "options/Version_Check.h"

namespace tessora {

namespace {

class Reply_Client : public Http_Client {
 public:
  Reply_Client(std::optional<std::string> reply, bool idle_first) : reply_(std::move(reply)), idle_first_(idle_first) {}
  std::optional<std::string> Get(const Http_Request&, const std::function<void()>& idle) override {
    if (idle_first_) idle();
    return reply_;
  }

 private:
  std::optional<std::string> reply_;
  bool idle_first_;
};

}  // namespace

int Fuzz_Version(const uint8_t* data, size_t size) {
  const std::string reply(fuzz::As_Text(data, size));
  const int version = Conv_Version(reply);
  fuzz::Check(version == -1 || (version >= 0 && version <= 9999),
              "version " + std::to_string(version) + " from " + fuzz::Quoted(reply));
  const bool newer = Is_Newer_Version(reply);
  fuzz::Check(!newer || version > Conv_Version("1.001"),
              fuzz::Quoted(reply) + " counts as newer with the version " + std::to_string(version));
  fuzz::Check(!newer || Is_Newer_Version(reply, "0.000"), fuzz::Quoted(reply) + " is newer than 1.001 but not 0.000");

  Reply_Client client(reply, false);
  fuzz::Check(Check_Version(client, Version_Request(), [] {}) == newer, "Check_Version disagrees on " +
                                                                           fuzz::Quoted(reply));
  Reply_Client throwing(reply, true);
  fuzz::Check(!Check_Version(throwing, Version_Request(), [] { throw std::runtime_error("window closed"); }),
              "a failing wait still reports a new version");

  return 0;
}

}  // namespace tessora
