#!/bin/bash
# A throwaway primary with the demo shop and a streaming standby made from it by pg_basebackup -R.
#   standbycluster.sh primary DIR PORT SOURCE DATABASE   the primary, the schema and a small demo shop
#   standbycluster.sh standby DIR PRIMARY_PORT PORT      the standby, replaying the primary
#   standbycluster.sh stop-primary DIR
#   standbycluster.sh stop DIR                           both, and the folder
set -euo pipefail
command=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
# initdb refuses to run as root: the clusters then belong to postgres.
as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
case $command in
primary)
    port=$3 source=$4 database=$5
    mkdir -p "$dir"
    chmod 755 "$dir"
    if [ "$(id -u)" = 0 ]; then chown postgres "$dir"; fi
    as_owner "$bin/initdb" -D "$dir/primary" -U sys --auth=trust >/dev/null
    as_owner "$bin/pg_ctl" -D "$dir/primary" -l "$dir/primary.log" -w -o "-p $port \
        -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c autovacuum=off" start >/dev/null
    psql=(psql -qX -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U sys)
    "${psql[@]}" -d postgres -c "create database $database" \
        -c "create role tabel_admin login superuser password 'wpvmzkd'" >/dev/null
    "${psql[@]}" -d "$database" -f "$source/sql/schema.sql" >/dev/null
    "${psql[@]}" -d "$database" -v workers=6 -v days=70 -f "$source/sql/demo.sql" >/dev/null
    ;;
standby)
    primary=$3 port=$4
    as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$primary" -U sys -D "$dir/standby" -R -X stream -c fast >/dev/null
    # A standby's replay waits for a query in its way at most a moment, then cancels it.
    as_owner "$bin/pg_ctl" -D "$dir/standby" -l "$dir/standby.log" -w -o "-p $port \
        -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c hot_standby=on \
        -c max_standby_streaming_delay=200ms -c hot_standby_feedback=off" start >/dev/null
    ;;
stop-primary)
    as_owner "$bin/pg_ctl" -D "$dir/primary" -m fast -w stop >/dev/null
    ;;
stop)
    for d in standby primary; do
        if [ -f "$dir/$d/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/$d" -m immediate stop >/dev/null || true; fi
    done
    rm -rf "$dir"
    ;;
esac
