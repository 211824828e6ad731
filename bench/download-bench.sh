#!/usr/bin/env bash
# Runs the download benchmark inside the test sandbox: nginx serves a large and a small file over HTTPS with the
# sandbox's throwaway certificate, and the download task and curl fetch them in turn.
# Usage (from the build folder): download-bench.sh BENCH_BINARY [MEGABYTES] [ROUNDS]
set -euo pipefail
bench="$1"
megabytes="${2:-500}"
rounds="${3:-5}"

if [[ "${VORLAN_TEST_SANDBOX:-}" != 1 ]]; then
    exec /usr/bin/python3 "$(dirname "$0")/../tests/support/sandbox.py" -- "$0" "$(realpath "$bench")" "$megabytes" "$rounds"
fi

work="$(mktemp -d)"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/scratch" "$work/logs"
head -c "${megabytes}M" /dev/urandom > "$work/www/large.bin"
head -c 1024 /dev/urandom > "$work/www/small.bin"

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
# The sandbox's folders are private to root, so the worker reads as root too (on loopback, in a sandbox).
user root root;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/logs;
    server {
        listen 127.0.0.1:8443 ssl;
        server_name localhost;
        ssl_certificate $VORLAN_TEST_CERT;
        ssl_certificate_key $VORLAN_TEST_KEY;
        root $work/www;
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
sleep 0.5

echo "Download benchmark: ${megabytes} MB and 1 KB over HTTPS from nginx on loopback, ${rounds} rounds, medians"
"$bench" "https://localhost:8443/large.bin" "https://localhost:8443/small.bin" "$work/scratch" "$rounds"
