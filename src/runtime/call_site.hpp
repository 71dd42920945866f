// The line of a call, captured at the call site through a default argument:
// `void f(CallSite site = {})` sees the line of whoever called f. Both the
// frame chain and the errors record it, so it sits below either.
#pragma once

namespace scrap {

struct CallSite {
  int line;
  constexpr CallSite(int l = __builtin_LINE()) : line(l) {}
};

}  // namespace scrap
