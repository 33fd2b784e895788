/*
 * Joins four draws from std::random_device, each written as eight hexadecimal digits, highest four
 * bits first.
 */
#include "random_name.hpp"

#include <random>

namespace stowbench {

std::string randomHexName() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const unsigned int value = device();
        for (int shift = 28; shift >= 0; shift -= 4) name.push_back(kHex[(value >> shift) & 0xF]);
    }
    return name;
}

}  // namespace stowbench
