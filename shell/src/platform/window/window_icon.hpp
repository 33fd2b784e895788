#pragma once

#include "app_context.hpp"

namespace stowbench {

// Gives every window without an icon of its own the application icon: the
// one the icon theme holds under the identifier once the program is
// installed, else the pixels built into the executable.
void setDefaultWindowIcon(const AppContext& context);

}  // namespace stowbench
