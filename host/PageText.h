// What a person sees of a page in the stand-in browser, which lays out no HTML: the current
// document (or one of its frames) serialized, with every change an add-on made to it.
#pragma once

#include <string>

#include "platform/ie/WebBrowser.h"

namespace zuv::host {

// The document of `browser` as HTML (UTF-8); `frame` >= 0 names a frame of it, in document
// order. False when there is no such document.
bool SerializePage(IWebBrowser2* browser, int frame, std::string& html);

}  // namespace zuv::host
