// The --list-... inspection of a data folder: one record per line, fields separated by tabs.
//   users        name, primary identity
//   identities   identity, extension identifier, user (never the keys)
//   ratings      target, application, reputation, confidence
//   testimonies  identity, target, application, value
//   errors       function, file code, line, language, version
#pragma once

#include <ostream>
#include <string>

namespace zuvserver {

class Storage;

// False when `what` names no list.
bool ListData(Storage& storage, const std::string& what, std::ostream& out);

}  // namespace zuvserver
