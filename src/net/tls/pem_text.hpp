// The armor of PEM texts (certificate bundles), checked by this program's own
// scans: cheap enough to run over a whole system bundle before the prompt,
// where the library's reader would base64-decode every block.
#pragma once

#include <string_view>

namespace scrap {

// Whether the text holds at least one PEM block and every block is whole: a
// "-----BEGIN NAME-----" line, non-empty lines of base64 in whole groups of
// four with at most two "=" of padding at the end, and the matching
// "-----END NAME-----" line. Line ends may be LF or CRLF;
// text outside the blocks is ignored, as the library's reader ignores it.
// Stricter than that reader wherever the two might part: header lines (an
// encrypted key's "Proc-Type:"), blank lines or blanks inside a block, and a
// BEGIN line that does not close with "-----" all count as unsound.
bool pemArmorIsSound(std::string_view text);

// Whether the text has a line that begins a certificate block, of one of the
// names the library reads certificates from ("CERTIFICATE", "X509
// CERTIFICATE", "TRUSTED CERTIFICATE"); blanks after the line's dashes are
// allowed, as the library allows them.
bool pemHasCertificateBlock(std::string_view text);

}  // namespace scrap
