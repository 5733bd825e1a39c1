# SPDX-License-Identifier: Apache-2.0
# The number of parallel jobs every script builds (and fuzzes) with: $JOBS
# when set, else the processor count. Sourced, then $jobs holds it. A shared
# machine or a CI runner with a memory limit sets JOBS lower.
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "${0##*/}: JOBS must be a positive number of jobs, not '$jobs'" >&2
    exit 2
fi
