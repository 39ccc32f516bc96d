// The parts of query and link answers: one "target" element with the ratings of a target
// (inherited from the nearest rated parent domain when it has none of its own) and the
// asking witness's own testimonies, and the notices that follow a query's ratings.
#pragma once

#include <optional>
#include <string>

#include "server/Endpoint.h"
#include "server/Storage.h"

namespace zuvserver {

// <target [index="k"]><application name="0" r=".." c=".." [t=".."] [inherited="1"]/>...</target>
std::string TargetElement(Storage& storage, const std::string& witness, const std::string& target,
                          std::optional<size_t> index);

// <message id=".." type=".." target=".." [url] [version] [than]>text</message>...: the notices
// for everyone, then those of `target`'s site (the target or its nearest parent domain with
// notices of its own).
std::string MessageElements(Storage& storage, const std::string& target = {});

// <user [icon] [bar] [length] [label] [url] text=".." [notice]/>...: the lines about the user
// that `target`'s site (as above) carries.
std::string UserElements(Storage& storage, const std::string& target);

// <status level=".."/>: the hex HMAC-SHA1, under the witness key, of the status prefix (the
// setting "status_prefix", default "zuv-status:", which the add-on shares) followed by
// "registered" when the identity is linked to a web-site account, else "unregistered".
std::string StatusElement(Storage& storage, const Identity& identity);

// The encrypted parameter `name` of a verified request, decrypted with the witness key and
// the request's nonce; false with a 400 refusal when it is missing or does not decrypt.
bool DecryptParam(const ServiceRequest& request, const Identity& identity, const char* name, std::string& plain,
                  Answer& refusal);

// A signed request's caller (VerifySigned) and its encrypted parameter `name`, decrypted
// (DecryptParam); false with the refusal of whichever step failed.
bool ReadSignedParam(const ServiceRequest& request, Storage& storage, const char* name,
                     Identity& identity, std::string& plain, Answer& refusal);

}  // namespace zuvserver
