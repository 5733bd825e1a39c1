#!/usr/bin/env bash
# The dynamic-list generator on a header that uses every construct a host
# header may hold: only the host's objects and functions are listed, in
# header order, and nothing a comment, a macro or a record body contains.
#   host_dynlist_generator.sh <cmake> <generator script>
set -euo pipefail
cmake=$1 generator=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_dynlist_generator.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/host.h" <<'HEADER'
/* A header comment naming int fake_in_comment(void); and extern int fake_object; */
#ifndef HOST_H
#define HOST_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
#define LONG_MACRO(a, b) \
    int fake_in_macro(a, b);
#if defined(__GNUC__)
#define ATTRIBUTES(n) __attribute__((format(printf, n, n + 1)))
#endif
typedef struct Record {
    uint8_t field; /* int fake_field(void); */
    int (*callback)(int value);
} Record;
typedef struct __attribute__((packed)) Packed {
    uint16_t word;
} Packed;
typedef void (*Hook)(void);
enum { TABLE_SIZE = 4 };
extern Hook hooks[];
extern Record records[TABLE_SIZE]; // int fake_after_line_comment(void);
extern int counter;
int log_out(int level, const char *fmt, ...) ATTRIBUTES(2);
Record *find_record(uint16_t id,
                    int instance);
extern void stop_all(void);
#ifdef __cplusplus
}
#endif
#endif
HEADER
"$cmake" -DHEADER="$work/host.h" -DOUTPUT="$work/host.dynlist" -P "$generator"
printf '%s\n' '{' '  hooks;' '  records;' '  counter;' '  log_out;' '  find_record;' '  stop_all;' '};' \
    >"$work/expected"
sed -n '/^{$/,$p' "$work/host.dynlist" >"$work/listed"
diff -u --label expected --label generated "$work/expected" "$work/listed"

# A declaration the generator cannot read stops the build instead of
# leaving a symbol out.
printf 'int table[4];\n' >"$work/bad.h"
if "$cmake" -DHEADER="$work/bad.h" -DOUTPUT="$work/bad.dynlist" -P "$generator" 2>"$work/bad.err"; then
    echo "host_dynlist_generator: a definition in the header was not refused" >&2
    exit 1
fi
# CMake wraps its messages; join the lines before looking.
tr -s ' \n' '  ' <"$work/bad.err" | grep -q "neither an extern object nor a function: 'int table\[4\]'" ||
    { cat "$work/bad.err" >&2; exit 1; }
echo "host_dynlist_generator: the host's objects and functions, and nothing else"
