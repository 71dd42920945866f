// Bytes a terminal would obey rather than show: the C0 controls but TAB and
// LF, DEL, and the C1 controls U+0080..U+009F as UTF-8 writes them (C2 80 ..
// C2 9F). Output meant for a terminal writes each as `\xHH` of its code point
// (ESC as `\x1B`, U+009B as `\x9B`), so a page cannot move the cursor,
// retitle the window or hide lines. Nothing here allocates or locks, so a
// signal handler may use it.
#pragma once

#include <cstddef>

namespace scrap {

// The first control from `p` on, or `end`. A C2 counts only when the byte
// after it, before `end`, is 80..9F.
const char* findTerminalControl(const char* p, const char* end) noexcept;

// How many bytes the control at `p` takes (1, or 2 for a C1 pair), and its
// visible form, four bytes "\xHH", into `shown`.
size_t showTerminalControl(const char* p, char shown[4]) noexcept;

}  // namespace scrap
