// MurmurHash3, x86 32-bit variant, seed 0: the hash of both the attribute
// table and the header table, whose slot orders reach the user.
#pragma once

#include <cstdint>
#include <string_view>

namespace scrap {

uint32_t murmur3(std::string_view key);

}  // namespace scrap
