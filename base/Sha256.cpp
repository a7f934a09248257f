#include "base/Sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tessora {

namespace {

struct Digest_Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Digest_Context() { EVP_MD_CTX_free(ctx); }
};

std::string Hex(const unsigned char* digest, unsigned int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string Sha256_Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return Hex(digest, size);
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
  Digest_Context d;
  if (!d.ctx || EVP_DigestInit_ex(d.ctx, EVP_sha256(), nullptr) != 1) {
    error = "no SHA-256 available";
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
    EVP_DigestUpdate(d.ctx, buffer.get(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(d.ctx, digest, &size);
  return Hex(digest, size);
}

}  // namespace tessora
