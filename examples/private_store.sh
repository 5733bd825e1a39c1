# A private redis-server for running a host against: on a Unix socket at
# the store's path below a temporary IPMI_REDIS_ROOT, stopped and removed
# with its directory on every path out of the script, so that nothing of the
# machine's own /run, /tmp, /conf or /var is touched. Needs redis-server and
# redis-cli on the PATH. Sourced, then:
#
#   start_private_store NAME
#
# exports IPMI_REDIS_ROOT (with run/redis, tmp, conf and var below it), sets
# $work (the temporary directory, for the test's own files too) and
# $store_socket, and returns once the server answers. `store ARGS...` runs
# redis-cli against it.
server_pid=
stop_private_store() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -n "${work:-}" ] && rm -rf "$work"
}

start_private_store() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/ipmi_redis_$1.XXXXXX")
    trap stop_private_store EXIT
    trap 'exit 130' INT TERM HUP
    export IPMI_REDIS_ROOT=$work/root
    store_socket=$IPMI_REDIS_ROOT/run/redis/redis.sock
    mkdir -p "$IPMI_REDIS_ROOT"/{run/redis,tmp,conf,var} "$work/redis"
    redis-server --port 0 --unixsocket "$store_socket" --unixsocketperm 700 \
        --dir "$work/redis" --save "" --appendonly no --daemonize no --loglevel warning \
        --logfile "$work/redis/redis.log" &
    server_pid=$!
    until [ "$(store ping 2>/dev/null)" = PONG ]; do
        kill -0 "$server_pid" 2>/dev/null || { echo "redis-server did not start" >&2; exit 1; }
        sleep 0.05
    done
}

store() {
    redis-cli -s "$store_socket" "$@"
}
