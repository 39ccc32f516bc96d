// One endpoint of the service: its path, where it is served, and the work of one request.
// Each endpoint lives in a file of its own; ReputationServer wires them to both listeners,
// parses the request, applies the fault injection and writes the answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/ServiceRequest.h"

namespace zuvserver {

class Storage;

struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "text/xml";
  std::vector<std::string> setCookies;  // each a Set-Cookie header value
};

struct EndpointContext {
  Storage& storage;
  bool https = false;          // the request came over TLS
  std::string remoteAddress;
  std::string siteBase;        // "http(s)://host:port/" as the client addressed the server
  std::string cookies;         // the Cookie header as sent
};

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // The name fault injection and statistics use ("register", "query", ...).
  virtual const char* Name() const = 0;
  // The path, exactly ("/0.4/register"), or a prefix ending in "/" when PathIsPrefix().
  virtual const char* Path() const = 0;
  virtual bool PathIsPrefix() const { return false; }
  // Served only over TLS: the answers carry witness keys.
  virtual bool HttpsOnly() const { return false; }
  virtual Answer Handle(const ServiceRequest& request, EndpointContext& context) = 0;
};

// Every endpoint the service has.
std::vector<std::unique_ptr<Endpoint>> MakeEndpoints();

// --- Helpers the endpoints share ------------------------------------------------------
// An XML answer: the declaration, then `element`.
Answer XmlAnswer(const std::string& element);
// Text escaped for an XML attribute value or element content.
std::string XmlEscape(const std::string& text);
// A 400 (bad request) or 403 (refused) answer with a short reason in plain text.
Answer Refuse(int status, const std::string& reason);

// Checks a signed request: "id" names a known identity, "auth" verifies under its key and
// "nonce" (40 lowercase hex digits) was not used by that identity before; the nonce is then
// used up. False otherwise, with `refusal` set: 403 for a bad signature or a nonce used
// again (a replay), 400 for a missing or malformed nonce.
struct Identity;
bool VerifySigned(const ServiceRequest& request, Storage& storage, Identity& identity, Answer& refusal);

}  // namespace zuvserver
