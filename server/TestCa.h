// The TLS certificate of the service when none is given: a test certificate authority made
// once per data folder, and a server certificate for 127.0.0.1 and localhost signed by it.
// Clients trust exactly that authority (its certificate file), never an unverified peer.
#pragma once

#include <string>

namespace zuvserver {

struct TlsFiles {
  std::string caCert;      // the authority's certificate, PEM
  std::string serverCert;  // the server's certificate, PEM
  std::string serverKey;   // the server's private key, PEM, mode 0600
};

// Reuses the files in `dir` when all are there, else makes them: "ca.pem", "ca-key.pem",
// "server.pem", "server-key.pem". False with `error` set on failure.
bool EnsureTestCertificates(const std::string& dir, TlsFiles& files, std::string& error);

}  // namespace zuvserver
