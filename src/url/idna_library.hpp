// The few entry points of libidn2 this system uses, declared here so that the
// library is neither linked nor its header included: it is opened by name
// when the first non-ASCII host name is parsed.
#pragma once

namespace scrap::url {

// idn2_to_ascii_8z(input, &output, flags): 0 on success, the output to be
// released with idn2_free.
using IdnToAsciiFn = int (*)(const char* input, char** output, int flags);
using IdnFreeFn = void (*)(void* pointer);

// The UTS #46 mapping without its transitional rules, as the web reads names.
inline constexpr int kIdnNonTransitional = 8;

}  // namespace scrap::url
