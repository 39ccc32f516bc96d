// Text through Pango, as the original system draws it: fonts by face name ("Tahoma" is the
// metric-compatible Tahoma of fonts-wine, added to the process's font configuration when
// the system's does not know it; "Arial" is Liberation Sans), ligatures off, grey
// antialiasing and full hinting with hinted metrics, fixed so that runs repeat pixel for
// pixel. Each thread has its own Pango font map over one shared font configuration.
#pragma once

#include <string>

#include "platform/gdi32/Gdi.h"

namespace zuv::gdi {

// The family and the font file that text in `font` is drawn with; false for an unknown
// handle or when no font can be loaded.
bool DescribeFontFace(HFONT font, std::string& family, std::string& file);

}  // namespace zuv::gdi
