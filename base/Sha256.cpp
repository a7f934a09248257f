#include "base/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/Loaded_Symbol.h"

namespace tessora {

namespace {

// libcrypto computes the digests. It is loaded when the first digest is asked
// for (an update run), not at every start of the program: it is a large
// library with many relocations that a session without an update never uses.
// Only these functions of its EVP interface are called.
struct Crypto_Functions {
  void* (*md_ctx_new)() = nullptr;
  void (*md_ctx_free)(void*) = nullptr;
  const void* (*sha256)() = nullptr;
  int (*digest_init_ex)(void*, const void*, void*) = nullptr;
  int (*digest_update)(void*, const void*, size_t) = nullptr;
  int (*digest_final_ex)(void*, unsigned char*, unsigned int*) = nullptr;
};
using Crypto_Api = Loaded_Api<Crypto_Functions>;

const Crypto_Api& Crypto() {
  return Load_Library_Once<Crypto_Functions>("libcrypto.so.3", [](void* h, Crypto_Functions& f, std::string& e) {
    Resolve_Symbol(h, "EVP_MD_CTX_new", f.md_ctx_new, e);
    Resolve_Symbol(h, "EVP_MD_CTX_free", f.md_ctx_free, e);
    Resolve_Symbol(h, "EVP_sha256", f.sha256, e);
    Resolve_Symbol(h, "EVP_DigestInit_ex", f.digest_init_ex, e);
    Resolve_Symbol(h, "EVP_DigestUpdate", f.digest_update, e);
    Resolve_Symbol(h, "EVP_DigestFinal_ex", f.digest_final_ex, e);
  });
}

// One SHA-256 computation through libcrypto.
class Digest {
 public:
  Digest() : api_(Crypto()) {
    if (api_.error.empty()) ctx_ = api_.api.md_ctx_new();
    if (ctx_ && api_.api.digest_init_ex(ctx_, api_.api.sha256(), nullptr) != 1) {
      api_.api.md_ctx_free(ctx_);
      ctx_ = nullptr;
    }
  }
  ~Digest() {
    if (ctx_) api_.api.md_ctx_free(ctx_);
  }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // Why no digest can be made; empty when it can.
  std::string Error() const {
    if (ctx_) return {};
    return api_.error.empty() ? "no SHA-256 available" : api_.error;
  }
  bool Update(const void* data, size_t size) { return ctx_ && api_.api.digest_update(ctx_, data, size) == 1; }
  // 64 lower-case hexadecimal digits; empty when the digest failed.
  std::string Hex() {
    unsigned char digest[64];  // EVP_MAX_MD_SIZE
    unsigned int size = 0;
    if (!ctx_ || api_.api.digest_final_ex(ctx_, digest, &size) != 1 || size != 32) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < size; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 0xF];
    }
    return out;
  }

 private:
  const Crypto_Api& api_;
  void* ctx_ = nullptr;
};

}  // namespace

std::string Sha256_Hex(std::string_view bytes) {
  Digest d;
  if (!d.Update(bytes.data(), bytes.size())) return {};
  return d.Hex();
}

std::optional<std::string> Sha256_Of_File(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::system_category().message(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::system_category().message(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  Digest d;
  if (const std::string why = d.Error(); !why.empty()) {
    error = why;
    return std::nullopt;
  }
  auto buffer = std::make_unique<char[]>(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), 1 << 16);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::system_category().message(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    if (!d.Update(buffer.get(), static_cast<size_t>(n))) {
      error = "SHA-256 failed";
      return std::nullopt;
    }
  }
  std::string hex = d.Hex();
  if (hex.empty()) {
    error = "SHA-256 failed";
    return std::nullopt;
  }
  return hex;
}

}  // namespace tessora
