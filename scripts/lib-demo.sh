# shellcheck shell=bash disable=SC2154 # root is set by the script that sources this file
# The demo's set-up, shared by scripts/demo and scripts/screenshots. Sourced, not run: it defines functions
# and changes nothing by itself. The caller sets `root` (the repository) and its own traps, and calls
# demo_server_stop on every way out.

# demo_build DIR: installs the missing Debian packages and builds the program into DIR (under the repository).
demo_build() {
    "$root/scripts/install-deps"
    cmake -S "$root" -B "$root/$1" >/dev/null
    cmake --build "$root/$1" -j"$(nproc)" --target dbconsole
}

# demo_server_start: starts a private MariaDB server in a fresh temporary folder, exports MYSQL_UNIX_PORT and
# MYSQL_TCP_PORT for the client library, and loads the demo database lab3_2.
demo_sandbox=
demo_server_start() {
    demo_sandbox=$(mktemp -d /tmp/dbc-demo.XXXXXX)
    local exports
    # A separate assignment, so that a server that fails to start ends the script (set -e) before anything
    # could reach the library's default socket.
    exports=$("$root/scripts/sandbox-server" start "$demo_sandbox")
    eval "$exports"
    mariadb --no-defaults -uroot <"$root/demo/lab3_2.sql"
}

# demo_server_stop: stops the server and removes its folder; does nothing when none was started.
demo_server_stop() {
    [ -n "$demo_sandbox" ] || return 0
    "$root/scripts/sandbox-server" stop "$demo_sandbox" || true
    rm -rf "$demo_sandbox"
    demo_sandbox=
}

# demo_rundir DIR: makes DIR, the folder the program starts from, with the sample zaprosi.txt in it.
demo_rundir() {
    mkdir -p "$1"
    cp "$root/demo/zaprosi.txt" "$1/zaprosi.txt"
}
