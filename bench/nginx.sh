# The benchmarks' nginx on loopback, sourced by the bench scripts (POSIX sh).
# Everything nginx writes stays inside the directory it is given.
#
#   start_nginx DIR ROOT [LISTEN_OPTIONS [SERVER_DIRECTIVES]]
#       serves ROOT on 127.0.0.1 at a free port; sets nginx_pid and
#       nginx_port and returns once the port accepts connections
#       (LISTEN_OPTIONS "ssl" plus ssl_certificate lines in
#       SERVER_DIRECTIVES serve TLS)
#   stop_nginx
#       stops it by its PID; safe to call from a trap whether or not it runs
#   make_scratch
#       makes a scratch directory, $work, which the script's exit removes
#       together with the nginx serving from it (an interrupt exits too)
#   need_tools TOOL...
#       ends the script with a message when a tool is not installed

nginx_pid=
nginx_port=

start_nginx() {
  nginx_dir=$1
  nginx_root=$2
  nginx_listen=${3:-}
  nginx_directives=${4:-}
  nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # As root, workers would switch to nobody and could not read the pages.
  nginx_user=
  [ "$(id -u)" -eq 0 ] && nginx_user="user root;"
  cat >"$nginx_dir/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes 1;
$nginx_user
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 10;
  client_body_temp_path $nginx_dir/tmp_body;
  proxy_temp_path $nginx_dir/tmp_proxy;
  fastcgi_temp_path $nginx_dir/tmp_fastcgi;
  uwsgi_temp_path $nginx_dir/tmp_uwsgi;
  scgi_temp_path $nginx_dir/tmp_scgi;
  types { text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port $nginx_listen;
    server_name localhost;
    root $nginx_root;
    $nginx_directives
  }
}
CONF
  /usr/sbin/nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" </dev/null >"$nginx_dir/stderr.log" 2>&1 &
  nginx_pid=$!
  nginx_tries=0
  while [ "$nginx_tries" -lt 100 ]; do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $nginx_port), 1)" 2>/dev/null && return 0
    nginx_tries=$((nginx_tries + 1))
    sleep 0.05
  done
  echo "nginx did not start:" >&2
  cat "$nginx_dir/stderr.log" "$nginx_dir/error.log" >&2 2>/dev/null
  return 1
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}

make_scratch() {
  work=$(mktemp -d)
  trap 'stop_nginx; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}

need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
  done
}
