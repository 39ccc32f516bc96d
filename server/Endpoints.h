// The makers of the endpoints, one per endpoint file.
#pragma once

#include <memory>

#include "server/Endpoint.h"

namespace zuvserver {

std::unique_ptr<Endpoint> MakeRegisterEndpoint();  // RegisterEndpoint.cpp
std::unique_ptr<Endpoint> MakeReloadEndpoint();    // ReloadEndpoint.cpp
std::unique_ptr<Endpoint> MakeErrorEndpoint();     // ErrorEndpoint.cpp
std::unique_ptr<Endpoint> MakeQueryEndpoint();     // QueryEndpoint.cpp
std::unique_ptr<Endpoint> MakeLinkEndpoint();      // LinkEndpoint.cpp
std::unique_ptr<Endpoint> MakeSubmitEndpoint();    // SubmitEndpoint.cpp
std::unique_ptr<Endpoint> MakeUpdateEndpoint();    // UpdateEndpoint.cpp
std::unique_ptr<Endpoint> MakeSiteEndpoint();      // SiteEndpoint.cpp

}  // namespace zuvserver
