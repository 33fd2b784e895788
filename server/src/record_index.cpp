#include "record_index.hpp"

namespace stowbench {

bool isIdentityColumn(const std::string& column) {
    return column == "os" || column == "distro" || column == "release" || column == "package";
}

}  // namespace stowbench
