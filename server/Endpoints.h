// The makers of the endpoints, one per endpoint file.
#pragma once

#include <memory>

#include "server/Endpoint.h"

namespace zuvserver {

std::unique_ptr<Endpoint> MakeRegisterEndpoint();  // RegisterEndpoint.cpp
std::unique_ptr<Endpoint> MakeReloadEndpoint();    // ReloadEndpoint.cpp
std::unique_ptr<Endpoint> MakeErrorEndpoint();     // ErrorEndpoint.cpp

}  // namespace zuvserver
