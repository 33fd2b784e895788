/*
 * Starts from the default HTTP options and changes at most the authorities file.
 */
#include "window_http_options.hpp"

#include <cstdlib>

#ifdef STOWBENCH_PLATFORM_COMMON
#error "the window's options differ between the two programs: list this file in platform_variant_sources"
#endif

namespace stowbench {

HttpOptions windowHttpOptions() {
    HttpOptions options;
#ifdef STOWBENCH_AUTOMATION
    // A variable that is set but empty counts as unset, so caFile keeps its default.
    if (const char* authorities = std::getenv("STOWBENCH_CA_FILE"); authorities != nullptr && *authorities != '\0')
        options.caFile = authorities;
#endif
    return options;
}

}  // namespace stowbench
