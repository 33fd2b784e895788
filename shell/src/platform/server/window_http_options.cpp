#include "window_http_options.hpp"

#include <cstdlib>

namespace stowbench {

HttpOptions windowHttpOptions() {
    HttpOptions options;
#ifdef STOWBENCH_AUTOMATION
    if (const char* authorities = std::getenv("STOWBENCH_CA_FILE"); authorities != nullptr && *authorities != '\0')
        options.caFile = authorities;
#endif
    return options;
}

}  // namespace stowbench
