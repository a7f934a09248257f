#include "options/Version_Check.h"

#include <string_view>

#include "base/Product.h"

namespace tessora {

namespace {

// Blanks and control characters, the set that is trimmed from a reply.
bool Is_Blank_Or_Control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Is_Blank_Or_Control(text.front())) text.remove_prefix(1);
  while (!text.empty() && Is_Blank_Or_Control(text.back())) text.remove_suffix(1);
  return text;
}

std::string Upper_Ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// Appends the text with the characters that HTML reads as markup escaped.
void Append_Html_Escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

}  // namespace

int Conv_Version(const std::string& Ver_str) {
  std::string_view text = Ver_str;
  const auto blank = text.find(' ');
  if (blank != std::string_view::npos) text.remove_prefix(blank + 1);
  text = Trim(text);
  if (text.size() < 5) return -1;
  // Character 2 (normally the point) is skipped. Only plain digits count: a sign or
  // any other character makes the version unreadable.
  int number = 0;
  for (std::size_t i : {0u, 2u, 3u, 4u}) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool Is_Newer_Version(const std::string& reply, const std::string& own_version) {
  const std::string trimmed = Upper_Ascii(Trim(reply));
  if (trimmed.empty() || trimmed == "VER. 0.000") return false;
  const int own = Conv_Version(own_version);
  const int offered = Conv_Version(trimmed);
  return own != -1 && offered != -1 && own < offered;
}

Http_Request Version_Request() {
  Http_Request request;
  request.Host = kMaker_Host;
  request.Port = 80;
  request.Path_And_Query = kVersion_Service_Path;
  request.Headers = {
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
      {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
  };
  return request;
}

bool Check_Version(Http_Client& client, const Http_Request& request, const std::function<void()>& idle) {
  try {
    const std::optional<std::string> reply = client.Get(request, idle);
    // A failed request counts as "no newer version"; nothing is reported.
    if (!reply) return false;
    return Is_Newer_Version(*reply, kSW_Version);
  } catch (...) {
    return false;
  }
}

std::string Version_Link_Html(const std::string& link_text) {
  static const std::string start = [] {
    std::string a = "<a href=\"";
    Append_Html_Escaped(a, Download_Page_Url());
    return a + "\">";
  }();
  std::string html;
  html.reserve(start.size() + link_text.size() + 16);
  html += start;
  Append_Html_Escaped(html, link_text);
  html += "</a>";
  return html;
}

}  // namespace tessora
