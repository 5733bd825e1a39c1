# SPDX-License-Identifier: Apache-2.0
# Writes the linker's dynamic list of the host symbols from the host header.
#
#   cmake -DHEADER=include/ipmi_redis_host.h -DOUTPUT=host-symbols.dynlist
#         -P cmake/host_dynlist_generate.cmake
#
# Every object declared `extern` and every function declared in the header
# is a symbol the host defines and the library resolves at load; typedefs,
# macros, types and record layouts are not. Anything else (a definition in
# the header) stops the build rather than leaving a symbol out. A host that
# loads the library with dlopen links with -Wl,--dynamic-list=<OUTPUT> so
# that exactly these symbols are exported from its executable.
cmake_minimum_required(VERSION 3.20...3.31)

if(NOT HEADER OR NOT OUTPUT)
  message(FATAL_ERROR "host_dynlist_generate.cmake needs -DHEADER=... and -DOUTPUT=...")
endif()
file(READ "${HEADER}" text)

# Block comments, then line comments: neither may hide or fake a declaration.
set(code "")
while(TRUE)
  string(FIND "${text}" "/*" open)
  if(open EQUAL -1)
    string(APPEND code "${text}")
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${open} before)
  string(APPEND code "${before} ")
  math(EXPR after_open "${open} + 2")
  string(SUBSTRING "${text}" ${after_open} -1 text)
  string(FIND "${text}" "*/" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${HEADER}: unterminated comment")
  endif()
  math(EXPR after_close "${close} + 2")
  string(SUBSTRING "${text}" ${after_close} -1 text)
endwhile()
string(REGEX REPLACE "//[^\n]*" "" code "${code}")

# Preprocessor lines (with their continuations), the C++ linkage block, and
# record bodies (the header nests no braces) go; what is left is a run of
# top-level declarations separated by semicolons.
string(REPLACE "\\\n" " " code "${code}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" code "${code}")
string(REPLACE "extern \"C\" {" "" code "${code}")
string(REGEX REPLACE "{[^{}]*}" "" code "${code}")
string(REPLACE "}" "" code "${code}")
string(REGEX REPLACE "[ \t\r\n]+" " " code "${code}")
# A semicolon is CMake's list separator: the text is already the list.
set(declarations "${code}")

set(symbols "")
foreach(declaration IN LISTS declarations)
  string(STRIP "${declaration}" declaration)
  if(declaration STREQUAL "" OR declaration MATCHES "^typedef ")
    continue()
  endif()
  if(declaration MATCHES "\\(")
    # <type> <name>(<parameters>) [attributes], extern or not: the first
    # name followed by a parenthesis is the function's.
    string(REGEX REPLACE "^extern " "" declaration "${declaration}")
    if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *\\(")
      message(FATAL_ERROR "${HEADER}: cannot read the function declaration '${declaration}'")
    endif()
  elseif(declaration MATCHES "^extern ")
    # extern <type> <name>[<size>]
    if(NOT declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) *(\\[[^]]*\\])? *$")
      message(FATAL_ERROR "${HEADER}: cannot read the object declaration '${declaration}'")
    endif()
  elseif(declaration MATCHES "^(enum|struct|union)( [A-Za-z_][A-Za-z0-9_]*)?$")
    # a type declared without an object: nothing to resolve
    continue()
  else()
    message(FATAL_ERROR "${HEADER}: neither an extern object nor a function: '${declaration}'")
  endif()
  list(APPEND symbols "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH symbols count)
if(count EQUAL 0)
  message(FATAL_ERROR "${HEADER}: no host symbol declared")
endif()

get_filename_component(header_name "${HEADER}" NAME)
set(list_text "/* Generated from ${header_name}: the ${count} symbols the host defines and\n")
string(APPEND list_text "   libipmi_redis resolves against the host process when it is loaded.\n")
string(APPEND list_text "   Link a host that loads the library with dlopen with\n")
string(APPEND list_text "   -Wl,--dynamic-list=<this file>. */\n{\n")
foreach(symbol IN LISTS symbols)
  string(APPEND list_text "  ${symbol};\n")
endforeach()
string(APPEND list_text "};\n")
file(WRITE "${OUTPUT}" "${list_text}")
