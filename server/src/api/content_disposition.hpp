#pragma once

#include <string>
#include <string_view>

namespace stowbench {

// A Content-Disposition field value that saves the download as `filename`:
// a plain quoted name when it is printable ASCII, else an ASCII stand-in
// for old clients and the exact UTF-8 name as filename* (RFC 6266, 5987).
[[nodiscard]] std::string attachmentDisposition(std::string_view filename);

}  // namespace stowbench
