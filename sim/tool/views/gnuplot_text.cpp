// SPDX-License-Identifier: Apache-2.0
// Outside text made inert for gnuplot (see gnuplot_text.h).
#include "views/gnuplot_text.h"

#include "host/utf8.h"

namespace simtool {

std::string gnuplot_text(std::string_view text) {
    static constexpr const char *kApostrophe = "\xE2\x80\x99";  // U+2019
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = ipmi_redis::text::utf8_sequence(text.substr(i));
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i++]);
        switch (byte) {
            case '\'':
            case '"':
            case '`':
                out += kApostrophe;
                break;
            case '\\':
            case '@':
            case '$':
                out += '?';
                break;
            default:
                // Control bytes (line ends among them), DEL and bytes that begin
                // no UTF-8 sequence.
                out += byte < 0x20 || byte >= 0x7F ? '?' : static_cast<char>(byte);
        }
    }
    return out;
}

std::string gnuplot_string(std::string_view text) {
    return "'" + gnuplot_text(text) + "'";
}

}  // namespace simtool
