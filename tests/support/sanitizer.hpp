// Whether the tests run under AddressSanitizer, whose run time makes system
// calls of its own (writes that probe memory, say) and needs far more address
// space than the program.
#pragma once

namespace scrap::test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace scrap::test
