// SPDX-License-Identifier: Apache-2.0
// Text from outside the tool (a recording's names, units and health words,
// a title) made safe to stand in a gnuplot program. gnuplot reads its
// program as commands: a backquote runs a shell command even inside a
// quoted string, `@` expands a macro, a quote or a backslash ends or
// escapes the string, a line end starts a new command. The only way text
// reaches gnuplot is through gnuplot_string, which keeps none of these.
#pragma once

#include <string>
#include <string_view>

namespace simtool {

// text with every character gnuplot treats specially replaced: the quotes
// and the backquote by U+2019 (so "Jim's fan" still reads so), the
// backslash, `@`, `$`, every control byte and every byte outside a
// well-formed UTF-8 sequence by '?'. Nothing that is left can end a
// string, run a command or expand a macro.
std::string gnuplot_text(std::string_view text);

// gnuplot_text(text) in single quotes: a string literal of the program.
std::string gnuplot_string(std::string_view text);

}  // namespace simtool
