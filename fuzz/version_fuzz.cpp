// The version service's reply comes from the network. Its version number is
// -1 or a four-digit number; a reply counts as newer only when the number of
// its trimmed text is above the program's own, whatever blanks, line breaks
// and letter case surround it; the whole check through an HTTP client gives
// the same answer and never throws.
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
  // The reply counts trimmed of blanks and control characters, in any letter case.
  std::string_view core = reply;
  auto padding = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  while (!core.empty() && padding(core.front())) core.remove_prefix(1);
  while (!core.empty() && padding(core.back())) core.remove_suffix(1);
  fuzz::Check(!newer || Conv_Version(std::string(core)) > Conv_Version("1.001"),
              fuzz::Quoted(reply) + " counts as newer with the version " + std::to_string(Conv_Version(std::string(core))));
  fuzz::Check(!newer || Is_Newer_Version(reply, "0.000"), fuzz::Quoted(reply) + " is newer than 1.001 but not 0.000");
  fuzz::Check(Is_Newer_Version(" \r\n" + reply + "\r\n\t") == newer, "line breaks around " + fuzz::Quoted(reply) +
                                                                         " change the answer");
  std::string lower = reply;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  fuzz::Check(Is_Newer_Version(lower) == newer, "the letter case of " + fuzz::Quoted(reply) + " changes the answer");

  Reply_Client client(reply, false);
  fuzz::Check(Check_Version(client, Version_Request(), [] {}) == newer, "Check_Version disagrees on " +
                                                                           fuzz::Quoted(reply));
  Reply_Client throwing(reply, true);
  fuzz::Check(!Check_Version(throwing, Version_Request(), [] { throw std::runtime_error("window closed"); }),
              "a failing wait still reports a new version");

  return 0;
}

}  // namespace tessora
