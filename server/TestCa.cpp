// Sections: handles; key and certificate making; files.
#include "server/TestCa.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace zuvserver {

// --- Handles --------------------------------------------------------------------------
namespace {

struct KeyFree {
  // Deleter so KeyPtr frees the key with EVP_PKEY_free when it goes out of scope.
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
  // Deleter so CertPtr frees the certificate with X509_free.
  void operator()(X509* p) const { X509_free(p); }
};
struct FileClose {
  // Deleter so FilePtr closes the stream, which also closes its descriptor.
  void operator()(FILE* p) const { std::fclose(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

// --- Key and certificate making -------------------------------------------------------
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // Builds the extension from its text form. The context set above supplies the issuer and the
  // subject that values such as "hash" and "keyid:always" refer to.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext adds a copy, so the built extension is freed whether or not adding it worked.
  X509_EXTENSION_free(ext);
  return ok;
}

CertPtr MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        long days) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // The serial is encoded as a signed integer, so clearing the top bit keeps the 16 random bytes
  // positive.
  serial[0] &= 0x7F;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Version value 2 means X.509 v3, which extensions need. The certificate becomes valid one hour
  // before now, and `days` times 86400 seconds after now; 825 days gives 71,280,000 seconds.
  ok = ok && X509_set_version(cert.get(), 2) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400) != nullptr &&
       X509_set_pubkey(cert.get(), key) == 1 &&
       X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>("zuv-server test"), -1, -1, 0) == 1 &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1;
  // With no issuer the certificate signs itself, so the subject name set just above also becomes
  // its issuer name; that name must exist first.
  X509* signer = issuer ? issuer : cert.get();
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;
  if (!issuer) {
    // The self-signed CA may sign certificates but no further CAs below them (pathlen:0). Its
    // subject key identifier is what the server certificate's authority key identifier points to.
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    // The server certificate cannot act as a CA, serves TLS server authentication, and is named
    // for localhost and 127.0.0.1.
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") &&
         AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signed with SHA-256 using the issuer's key, which for the CA is its own key.
  ok = ok && X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

// --- Files ----------------------------------------------------------------------------
FilePtr OpenForWriting(const std::string& path, mode_t mode) {
  // The mode in open applies only to a newly created file and is reduced by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  ::fchmod(fd, mode);
  FILE* f = ::fdopen(fd, "w");
  // On fdopen failure the descriptor is closed here; on success the FILE owns it.
  if (!f) ::close(fd);
  return FilePtr(f);
}

bool WriteCert(const std::string& path, X509* cert) {
  FilePtr f = OpenForWriting(path, 0644);
  return f && PEM_write_X509(f.get(), cert) == 1;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  FilePtr f = OpenForWriting(path, 0600);
  // The private key is written in PEM without encryption, which is why the file is limited to its
  // owner.
  return f && PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

bool EnsureTestCertificates(const std::string& dir, TlsFiles& files, std::string& error) {
  const std::string caKeyPath = dir + "/ca-key.pem";
  files = TlsFiles{dir + "/ca.pem", dir + "/server.pem", dir + "/server-key.pem"};
  // Existing files are reused when all four are readable; their contents are not checked.
  if (Readable(files.caCert) && Readable(caKeyPath) && Readable(files.serverCert) && Readable(files.serverKey)) {
    return true;
  }
  // If any file is missing, fresh P-256 keys are made and all four files are rewritten, so the CA
  // and server certificate always belong together.
  KeyPtr caKey(EVP_EC_gen("P-256"));
  KeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) {
    error = "cannot make keys";
    return false;
  }
  CertPtr ca = MakeCertificate(caKey.get(), "zuv-server test CA", nullptr, caKey.get(), 3650);
  // The server certificate is only made once the CA exists, and is signed with the CA's key.
  CertPtr server = ca ? MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 825) : nullptr;
  if (!ca || !server) {
    error = "cannot make certificates";
    return false;
  }
  if (!WriteKey(caKeyPath, caKey.get()) || !WriteKey(files.serverKey, serverKey.get()) ||
      !WriteCert(files.serverCert, server.get()) || !WriteCert(files.caCert, ca.get())) {
    error = "cannot write certificates into " + dir;
    return false;
  }
  return true;
}

}  // namespace zuvserver
