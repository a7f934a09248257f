#include "platform/Curl_Http_Client.h"

// Only curl's types and constants are used from its header; the functions come
// through dlopen/dlsym, so the macro wrappers of the header must stay out.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "base/Loaded_Symbol.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace tessora {

namespace {

using Clock = std::chrono::steady_clock;

// The libcurl functions this client calls, resolved from the loaded library.
struct Curl_Api {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The library named `library`, loaded and initialised once per process (safe
// from any thread), or nullptr with `error` set. The reason of a failure is
// written to standard error once per library name.
const Curl_Api* Curl_Library(const std::string& library, std::string& error) {
  const Loaded_Api<Curl_Api>& loaded = Load_Library_Once<Curl_Api>(
      library,
      [](void* h, Curl_Api& a, std::string& e) {
        bool ok = true;
        ok = Resolve_Symbol(h, "curl_global_init", a.global_init, e) && ok;
        ok = Resolve_Symbol(h, "curl_easy_init", a.easy_init, e) && ok;
        ok = Resolve_Symbol(h, "curl_easy_cleanup", a.easy_cleanup, e) && ok;
        ok = Resolve_Symbol(h, "curl_easy_setopt", a.easy_setopt, e) && ok;
        ok = Resolve_Symbol(h, "curl_easy_getinfo", a.easy_getinfo, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_init", a.multi_init, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_cleanup", a.multi_cleanup, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_add_handle", a.multi_add_handle, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_remove_handle", a.multi_remove_handle, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_perform", a.multi_perform, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_poll", a.multi_poll, e) && ok;
        ok = Resolve_Symbol(h, "curl_multi_info_read", a.multi_info_read, e) && ok;
        ok = Resolve_Symbol(h, "curl_slist_append", a.slist_append, e) && ok;
        ok = Resolve_Symbol(h, "curl_slist_free_all", a.slist_free_all, e) && ok;
        // curl's global state is set up once, by the one load, and never torn down.
        if (ok && a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) e = "curl_global_init failed";
      },
      [](const std::string& reason) {
        std::fprintf(stderr, "tessora: HTTP client unavailable, version checks fail: %s\n", reason.c_str());
      });
  error = loaded.error;
  return error.empty() ? &loaded.api : nullptr;
}

// How long one wait for socket activity lasts before `idle` gets its turn.
constexpr int kPoll_Wait_Ms = 15;
// `idle` is not called more often than this, also while data keeps arriving.
constexpr auto kIdle_Min_Gap = std::chrono::milliseconds(10);

struct Easy_Deleter {
  const Curl_Api* api;
  void operator()(CURL* easy) const { api->easy_cleanup(easy); }
};
struct Multi_Deleter {
  const Curl_Api* api;
  void operator()(CURLM* multi) const { api->multi_cleanup(multi); }
};
struct Slist_Deleter {
  const Curl_Api* api;
  void operator()(curl_slist* list) const { api->slist_free_all(list); }
};

// Keeps the easy handle attached to the multi handle until the end of the scope,
// so that an exception from `idle` detaches it before both are cleaned up.
class Attached {
 public:
  Attached(const Curl_Api& api, CURLM* multi, CURL* easy) : api_(api), multi_(multi), easy_(easy) {
    ok_ = api_.multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~Attached() {
    if (ok_) api_.multi_remove_handle(multi_, easy_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  bool Ok() const { return ok_; }

 private:
  const Curl_Api& api_;
  CURLM* multi_;
  CURL* easy_;
  bool ok_ = false;
};

bool Is_Host_Char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool Is_Hex_Or_Colon(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// "host" or "[v6]" for the URL; empty when the name could carry anything else into
// the URL (user info, another path, a scheme).
std::string Url_Host(std::string_view host) {
  if (host.empty()) return {};
  bool name = true, v6 = true;
  for (char c : host) {
    name = name && Is_Host_Char(c);
    v6 = v6 && Is_Hex_Or_Colon(c);
  }
  if (name) return std::string(host);
  if (v6 && host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return {};
}

// A request target must start with "/" and carry no blank, control character or fragment.
bool Is_Valid_Target(std::string_view target) {
  if (target.empty() || target.front() != '/') return false;
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '#') return false;
  }
  return true;
}

bool Is_Token_Char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// "Name: value"; curl sends a header with an empty value only when written "Name;".
// Empty when the name is not a token or the value holds a line break.
std::string Header_Line(const std::string& name, const std::string& value) {
  if (name.empty()) return {};
  for (char c : name)
    if (!Is_Token_Char(c)) return {};
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return {};
  return value.empty() ? name + ";" : name + ": " + value;
}

struct Body_Sink {
  std::string body;
  std::size_t limit = 0;
};

size_t Write_Body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Body_Sink*>(user);
  const size_t n = size * count;
  if (n > sink->limit - sink->body.size()) return 0;  // too large: curl ends the transfer with an error
  sink->body.append(data, n);
  return n;
}

}  // namespace

Curl_Http_Client::Curl_Http_Client(std::chrono::milliseconds connect_timeout,
                                   std::chrono::milliseconds total_timeout, std::size_t max_reply_bytes,
                                   std::string library)
    : library_(std::move(library)),
      connect_timeout_(connect_timeout),
      total_timeout_(total_timeout),
      max_reply_bytes_(max_reply_bytes) {}

std::optional<std::string> Curl_Http_Client::Get(const Http_Request& request, const std::function<void()>& idle) {
  const Curl_Api* api = Curl_Library(library_, load_error_);
  if (!api) return std::nullopt;
  const Curl_Api& curl = *api;

  const std::string host = Url_Host(request.Host);
  if (host.empty() || request.Port == 0 || !Is_Valid_Target(request.Path_And_Query)) return std::nullopt;
  const std::string url = "http://" + host + ":" + std::to_string(request.Port) + request.Path_And_Query;

  std::unique_ptr<curl_slist, Slist_Deleter> headers(nullptr, Slist_Deleter{api});
  for (const auto& [name, value] : request.Headers) {
    const std::string line = Header_Line(name, value);
    if (line.empty()) return std::nullopt;
    curl_slist* grown = curl.slist_append(headers.get(), line.c_str());
    if (!grown) return std::nullopt;
    headers.release();
    headers.reset(grown);
  }

  std::unique_ptr<CURL, Easy_Deleter> easy(curl.easy_init(), Easy_Deleter{api});
  std::unique_ptr<CURLM, Multi_Deleter> multi(curl.multi_init(), Multi_Deleter{api});
  if (!easy || !multi) return std::nullopt;

  Body_Sink sink;
  sink.limit = max_reply_bytes_;
  const long connect_ms = static_cast<long>(connect_timeout_.count());
  const long total_ms = static_cast<long>(total_timeout_.count());

  CURL* e = easy.get();
  bool set = true;
  set = set && curl.easy_setopt(e, CURLOPT_URL, url.c_str()) == CURLE_OK;
#if LIBCURL_VERSION_NUM >= 0x075500
  set = set && curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
#else
  set = set && curl.easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP)) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP)) == CURLE_OK;
#endif
  set = set && curl.easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  // No proxy, also when http_proxy or all_proxy are set in the environment.
  set = set && curl.easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK;
  // A redirect is an answer like any other non-2xx one: a failure.
  set = set && curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_MAXREDIRS, 0L) == CURLE_OK;
  // No credentials from ~/.netrc; cookies stay off because no cookie file is named.
  set = set && curl.easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE)) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_ms) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, total_ms) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply_bytes_)) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Write_Body) == CURLE_OK;
  set = set && curl.easy_setopt(e, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  if (!set) return std::nullopt;

  Attached attached(curl, multi.get(), e);
  if (!attached.Ok()) return std::nullopt;

  // curl keeps the time-outs itself; this deadline only guards against a transfer
  // that curl would never end.
  const auto deadline = Clock::now() + total_timeout_ + std::chrono::seconds(1);
  auto last_idle = Clock::now();
  int running = 1;
  while (running > 0) {
    if (curl.multi_perform(multi.get(), &running) != CURLM_OK) return std::nullopt;
    if (running == 0) break;
    if (curl.multi_poll(multi.get(), nullptr, 0, kPoll_Wait_Ms, nullptr) != CURLM_OK) return std::nullopt;
    const auto now = Clock::now();
    if (now > deadline) return std::nullopt;
    if (idle && now - last_idle >= kIdle_Min_Gap) {
      idle();
      last_idle = Clock::now();
    }
  }

  CURLcode result = CURLE_FAILED_INIT;
  int left = 0;
  while (CURLMsg* message = curl.multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == e) result = message->data.result;
  }
  if (result != CURLE_OK) return std::nullopt;

  long status = 0;
  if (curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return std::nullopt;
  if (status < 200 || status > 299) return std::nullopt;
  return std::move(sink.body);
}

}  // namespace tessora
