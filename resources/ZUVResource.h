// The module's own resource table, generated at build time from strings.txt and files.txt.
#pragma once

#include "platform/resources/Resources.h"

const zuv::platform::ResourceTable& ZUVModuleResources();
