# SPDX-License-Identifier: Apache-2.0
# A private redis-server for the scripts that run the library or the tool
# (scripts/demo, scripts/recipe): on the store's Unix socket below a root
# directory the library is pointed at (IPMI_REDIS_ROOT or the tool's
# --root), with no TCP port and no persistence, its files and log in a
# directory of its own. Sourced, then:
#
#   private_store_start ROOT DIR   makes run/redis, tmp, conf and var below
#                                  ROOT, starts the server with its files in
#                                  DIR, sets private_store_pid and returns
#                                  once the socket is open; exits 1 when the
#                                  server ends first or opens no socket in
#                                  10 s
#   stop_process NAME PID          stops a process the script started, by
#                                  its ID; fails when it is still running
#
# The examples keep a copy of their own (examples/private_store.sh): they
# must also run copied out of the tree.
private_store_pid=

private_store_start() {
    local root=$1 dir=$2
    local socket=$root/run/redis/redis.sock
    mkdir -p "$root"/{run/redis,tmp,conf,var} "$dir"
    redis-server --port 0 --unixsocket "$socket" --unixsocketperm 700 --dir "$dir" \
        --save "" --appendonly no --daemonize no --loglevel warning --logfile "$dir/redis.log" &
    private_store_pid=$!
    local tries
    for tries in $(seq 200); do
        [ -S "$socket" ] && return 0
        kill -0 "$private_store_pid" 2>/dev/null ||
            { echo "redis-server failed to start (see $dir/redis.log)" >&2; exit 1; }
        sleep 0.05
    done
    echo "redis-server did not open $socket" >&2
    exit 1
}

stop_process() {
    local name=$1 pid=$2
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if kill -0 "$pid" 2>/dev/null; then
        echo "$name $pid is still running" >&2
        return 1
    fi
}
