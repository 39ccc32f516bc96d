// Data protection. Sections: the key file; AES-256-GCM; the stored form.
#include "service/ZUVProtect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "service/ZUVCrypto.h"

namespace zp = zuv::platform;

namespace {

// The marker at the front of every protected value. ZUVIsProtected and ZUVUnprotectData use it
// without its terminating null (sizeof kPrefix - 1, that is 7 characters).
constexpr char kPrefix[] = "zuvdp1:";
// The sizes set the stored form. Example: a 5-byte plain text seals to 12 + 5 + 16 = 33 bytes,
// which encode to ceil(4*33/3) = 44 Base64 characters, so 51 characters are stored with the
// prefix.
constexpr size_t kKeySize = 32;
constexpr size_t kIvSize = 12;
constexpr size_t kTagSize = 16;

// Wipes a secret when it goes out of scope.
struct Secret {
  unsigned char bytes[kKeySize] = {};
  ~Secret() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// An empty result means the profile folder is unknown, and LoadKey then fails without touching any
// file.
std::string KeyPath() {
  std::string dir = zp::ProfileDirectory();
  return dir.empty() ? std::string() : dir + "/protect.key";
}

// Reads the key; refuses a file that others could read or that is not the user's own.
bool ReadKey(const std::string& path, Secret& key) {
  // O_NOFOLLOW refuses a symbolic link as the last path component. O_CLOEXEC keeps the descriptor
  // out of child processes.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The checks run in order: the file must be regular, owned by the user, carry no group or other
  // bits, and be exactly 32 bytes long. A short read also fails.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
            read(fd, key.bytes, kKeySize) == static_cast<ssize_t>(kKeySize);
  close(fd);
  return ok;
}

// Makes the key file whole before it appears under its name, so two processes that start
// at once end up with the same key.
bool CreateKey(const std::string& path, Secret& key) {
  // The key is drawn before any file exists, so a random-source failure leaves the disk untouched.
  if (RAND_bytes(key.bytes, kKeySize) != 1) return false;
  // The temporary file sits in the key's own folder, so link() below can give it the final name.
  // mkstemp rewrites the trailing XXXXXX in place.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // fsync puts the contents on disk before the name is linked, so a reader never finds a partial
  // key under the final name.
  bool written = fchmod(fd, 0600) == 0 && write(fd, key.bytes, kKeySize) == static_cast<ssize_t>(kKeySize) &&
                 fsync(fd) == 0;
  close(fd);
  // link() fails when the name already exists, so an existing key file is never overwritten. Only
  // the process whose link succeeds has written the key.
  bool linked = written && link(temp.c_str(), path.c_str()) == 0;
  // The temporary name is removed whether or not the link succeeded. After a success only the
  // final name remains.
  unlink(temp.c_str());
  return linked;
}

bool LoadKey(Secret& key) {
  std::string path = KeyPath();
  if (path.empty()) return false;
  if (ReadKey(path, key)) return true;
  // A key file that exists but fails ReadKey's checks makes protection fail rather than be
  // replaced, so values sealed under it are never orphaned.
  if (access(path.c_str(), F_OK) == 0) return false;  // there, but not usable: never replace it
  if (CreateKey(path, key)) return true;
  return ReadKey(path, key);  // another process made it first
}

// Owns one OpenSSL cipher context and frees it once, since copying is deleted. get() can be null
// when allocation failed, and Seal and Open check for that.
class CipherContext {
 public:
  CipherContext() : ctx_(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx_); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* get() const { return ctx_; }

 private:
  EVP_CIPHER_CTX* ctx_;
};

// Each call uses a fresh random 12-byte IV. The purpose is the additional authenticated data, so
// it is bound into the tag without being stored. GCM ciphertext has the plain text's length, so
// out is sized to plain.
bool Seal(const Secret& key, const std::string& aad, const std::string& plain, std::string& sealed) {
  unsigned char iv[kIvSize];
  if (RAND_bytes(iv, kIvSize) != 1) return false;
  CipherContext ctx;
  std::string out(plain.size(), '\0');
  int len = 0, tail = 0;
  unsigned char tag[kTagSize];
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx.get() || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), outBytes, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), outBytes + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return false;
  }
  // Layout: IV, then ciphertext, then tag, which is the layout Open splits apart.
  sealed.assign(reinterpret_cast<const char*>(iv), kIvSize);
  sealed += out;
  sealed.append(reinterpret_cast<const char*>(tag), kTagSize);
  return true;
}

bool Open(const Secret& key, const std::string& aad, const std::string& sealed, std::string& plain) {
  // 28 bytes is the shortest valid input: IV and tag around an empty ciphertext.
  if (sealed.size() < kIvSize + kTagSize) return false;
  const auto* iv = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string body = sealed.substr(kIvSize, sealed.size() - kIvSize - kTagSize);
  unsigned char tag[kTagSize];
  std::memcpy(tag, sealed.data() + sealed.size() - kTagSize, kTagSize);
  CipherContext ctx;
  std::string out(body.size(), '\0');
  int len = 0, tail = 0;
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  bool ok = ctx.get() && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, iv) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), outBytes, &len, reinterpret_cast<const unsigned char*>(body.data()),
                              static_cast<int>(body.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), outBytes + len, &tail) == 1;
  // plain is replaced only on success. On failure it keeps its old contents.
  if (ok) plain = std::move(out);
  // On failure out still holds unverified decrypted bytes, which are wiped here.
  OPENSSL_cleanse(out.data(), out.size());
  return ok;
}

}  // namespace

bool ZUVIsProtected(const std::wstring& stored) {
  // rfind at position 0 is a starts-with test. The ASCII prefix is widened character by character.
  return stored.rfind(std::wstring(kPrefix, kPrefix + sizeof kPrefix - 1), 0) == 0;
}

bool ZUVProtectData(const std::wstring& plain, const std::wstring& purpose, std::wstring& stored) {
  Secret key;
  // Failing to get the key leaves stored unchanged.
  if (!LoadKey(key)) return false;
  std::string bytes = zp::WideToUtf8(plain);
  std::string sealed;
  bool ok = Seal(key, zp::WideToUtf8(purpose), bytes, sealed);
  // The UTF-8 copy of the secret is wiped whether or not sealing succeeded.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!ok) return false;
  stored = zp::Utf8ToWide(kPrefix + ZUVBase64Encode(sealed.data(), sealed.size()));
  return true;
}

bool ZUVUnprotectData(const std::wstring& stored, const std::wstring& purpose, std::wstring& plain) {
  // Values without the prefix succeed unchanged, so older clear-text values keep working.
  if (!ZUVIsProtected(stored)) {
    plain = stored;
    return true;
  }
  std::string text = zp::WideToUtf8(stored.substr(sizeof kPrefix - 1));
  std::string sealed, bytes;
  Secret key;
  // The Base64 is decoded before the key is loaded, so malformed text fails without touching the
  // key file. Any failure leaves plain unchanged.
  if (!ZUVBase64Decode(text, sealed) || !LoadKey(key) || !Open(key, zp::WideToUtf8(purpose), sealed, bytes)) {
    return false;
  }
  plain = zp::Utf8ToWide(bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return true;
}
