// Which answers the relay may rewrite: text that can name the site, coded
// in a way it can read.
#pragma once

#include <string_view>

namespace tunnel {

// HTML, CSS, scripts, JSON, XML, SVG and plain text, by the Content-Type's
// media type (parameters and case aside).
bool rewritableType(std::string_view contentType);

// The codings the relay can undo as a stream.
enum class Coding { Identity, Gzip, Deflate, Brotli, Unknown };
// Of a Content-Encoding value: one coding, or none.
Coding codingOf(std::string_view contentEncoding);

}  // namespace tunnel
