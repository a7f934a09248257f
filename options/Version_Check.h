#pragma once
#include <functional>
#include <string>

#include "base/Http_Client.h"
#include "base/Version.h"

namespace tessora {

// Version number of a version text: the text behind the first blank (or the whole
// text without one), trimmed of blanks and control characters; its characters 1, 3,
// 4 and 5 read as a decimal number ("1.001" -> 1001). -1 when the trimmed text is
// shorter than five characters or those four characters are not all digits.
int Conv_Version(const std::string& Ver_str);

// True when the version service's reply names a valid version greater than
// `own_version`. An empty reply and "VER. 0.000" (any letter case) mean no version.
bool Is_Newer_Version(const std::string& reply, const std::string& own_version = kSW_Version);

// The request for the maker's version service: HTTP/1.0 GET on the maker's host,
// port 80, with the Accept and User-Agent headers the service expects.
Http_Request Version_Request();

// Asks the version service through `client` whether a newer program version exists.
// Never throws: every failure, also one thrown by the client or by `idle`, gives false.
bool Check_Version(Http_Client& client, const Http_Request& request, const std::function<void()>& idle);

// HTML anchor to the maker's download page with `link_text` (HTML-escaped) as its content.
std::string Version_Link_Html(const std::string& link_text);

}  // namespace tessora
