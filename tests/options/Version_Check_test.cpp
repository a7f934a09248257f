#include <gtest/gtest.h>

#include <stdexcept>

#include "base/Product.h"
#include "options/Version_Check.h"

using namespace tessora;

TEST(Conv_Version, ReadsTheVersionBehindTheFirstBlank) {
  struct Case {
    const char* text;
    int expected;
  };
  // "VER. 1.002" is cut behind its first blank to "1.002", and digit 1 times 1000 plus 002 gives
  // 1002. Text without a blank is read from its start, which is why "1.001" works and the row with
  // a tab doesn't.
  const Case cases[] = {
      {"1.001", 1001},
      {"VER. 1.002", 1002},
      {"VER. 0.999", 999},
      {"VER. 9.999", 9999},
      {"VER.  1.002", 1002},        // more blanks: trimmed
      {"VER. \t1.002\r\n", 1002},    // control characters around: trimmed
      {"VER. 1.002 beta", 1002},     // only the first five characters count
      {"VER. 1.0021", 1002},
      {"VER. 1x002", 1002},          // character 2 is not looked at
      {"VER. 10.01", -1},            // two digits before the point
      {"VER. 1.01", -1},             // too short
      {"VER. 1.0 2", -1},
      {"VER. +.002", -1},            // a sign is not a digit
      {"VER. -.001", -1},
      {"VER. 1.00a", -1},
      {"VER.", -1},
      {"", -1},
      {"     ", -1},
      {"VER.\t1.002", -1},           // a tab is not the separating blank
  };
  for (const auto& c : cases) EXPECT_EQ(Conv_Version(c.text), c.expected) << "text: \"" << c.text << "\"";
}

TEST(Is_Newer_Version, TableOfReplies) {
  struct Case {
    const char* reply;
    bool newer;
  };
  // The outer blanks have to go before the version is read. In "  VER. 1.002  " the first blank is
  // the leading one, so Conv_Version alone would find "VER. " where the digits should be and
  // return -1.
  const Case cases[] = {
      {"VER. 1.002", true},
      {"ver. 1.002", true},
      {"VER. 2.000", true},
      {"  VER. 1.002  ", true},
      {"\r\nVER. 1.002\r\n", true},
      {"VER. 1.002 beta", true},
      {"VER. 1.001", false},          // equal
      {"VER. 0.999", false},          // older
      {"VER. 0.000", false},
      {"ver. 0.000", false},
      {"Ver. 0.000\r\n", false},
      {"VER. 10.01", false},          // unreadable offer
      {"VER. 1.01", false},
      {"", false},
      {" \r\n\t", false},
      {"<html><body>Not found</body></html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Is_Newer_Version(c.reply), c.newer) << "reply: \"" << c.reply << "\"";
}

TEST(Is_Newer_Version, UnreadableOwnVersionNeverOffersAnUpdate) {
  // The own version "1.01" reads as -1, and a bare comparison of 9999 with -1 would offer an
  // update. It therefore needs a check of its own.
  EXPECT_FALSE(Is_Newer_Version("VER. 9.999", "1.01"));
  EXPECT_TRUE(Is_Newer_Version("VER. 1.001", "1.000"));
}

TEST(Version_Request, AsksTheMakersServiceForThisSoftwareCode) {
  const Http_Request r = Version_Request();
  EXPECT_EQ(r.Host, kMaker_Host);
  EXPECT_EQ(r.Port, 80);
  EXPECT_EQ(r.Path_And_Query, "/home/download/GetversionSW.asp?nomesw=KS40125");
  using Header = std::pair<std::string, std::string>;
  EXPECT_EQ(r.Headers, (std::vector<Header>{
                           {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                           {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
                       }));
}

namespace {

// Answers every request with a fixed result, or throws.
class Scripted_Client : public Http_Client {
 public:
  // Empty from the start, which stands for a failed request until a test sets a reply.
  std::optional<std::string> answer;
  bool throws = false;
  Http_Request seen;
  std::optional<std::string> Get(const Http_Request& request, const std::function<void()>& idle) override {
    // Recorded before idle runs or anything throws, so the request can be inspected even after a
    // failure.
    seen = request;
    // Calling an empty std::function throws, and callers may pass {} for idle.
    if (idle) idle();
    if (throws) throw std::runtime_error("lost");
    return answer;
  }
};

}  // namespace

TEST(Check_Version, UsesTheClientsReplyAndTurnsEveryFailureIntoFalse) {
  Scripted_Client client;
  int idles = 0;
  const auto idle = [&] { ++idles; };

  client.answer = "VER. 1.002";
  EXPECT_TRUE(Check_Version(client, Version_Request(), idle));
  EXPECT_EQ(client.seen.Path_And_Query, kVersion_Service_Path);
  EXPECT_EQ(idles, 1);

  client.answer = "VER. 1.001";
  EXPECT_FALSE(Check_Version(client, Version_Request(), idle));

  client.answer.reset();  // the request failed
  EXPECT_FALSE(Check_Version(client, Version_Request(), idle));

  // A newer version is on offer again, so the false below can come only from the exception.
  client.answer = "VER. 1.002";
  client.throws = true;
  EXPECT_FALSE(Check_Version(client, Version_Request(), idle));

  client.throws = false;
  EXPECT_FALSE(Check_Version(client, Version_Request(), [] { throw std::runtime_error("idle failed"); }));
}

TEST(Version_Link_Html, LinksTheDownloadPageWithEscapedText) {
  EXPECT_EQ(Version_Link_Html("New Version Available. Click Here for more Details"),
            "<a href=\"http://www.velmora.com/Home/download/download.asp#KD40125\">"
            "New Version Available. Click Here for more Details</a>");
  // Each character is escaped once: if & were replaced after <, the "&lt;" would become
  // "&amp;lt;".
  EXPECT_EQ(Version_Link_Html("a<b> & \"c\""),
            "<a href=\"" + Download_Page_Url() + "\">a&lt;b&gt; &amp; &quot;c&quot;</a>");
}
