// The declarations every part of the module includes: tracing, text utilities, the clock
// and error reports.
#pragma once

#include "foundation/ZUVError.h"
#include "foundation/ZUVText.h"
#include "foundation/ZUVTrace.h"
