#!/usr/bin/env bash
# The main job: installs what is missing, builds into build/, then runs one key's whole lifecycle
# through the host stand-in (ekm-host) against the key server stand-in (ekm-keyserver) on loopback.
# See usage below; any other arguments are refused before anything is installed or built.
#
# The role credentials are made at random for each run and only ever written to files of mode 600
# in a private temporary folder: never on a command line, never printed. The module's data folder
# (config.json, key_cache.json) lives in a temporary PROGRAMDATA. The server is stopped on exit,
# also on failure. Exits non-zero when any step fails or when the output shows a credential or token.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/main-job.sh                  install what is missing, build into build/, run
       scripts/main-job.sh --no-build DIR   run with the programs already built in DIR
EOF
}

build="build"
if [ $# -eq 0 ]; then
  scripts/install-deps.sh
  scripts/build.sh "$build"
elif [ $# -eq 2 ] && [ "$1" = "--no-build" ] && [ -n "$2" ]; then
  build="$2"
elif [ $# -eq 1 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
  usage
  exit 0
else
  usage >&2
  exit 2
fi
build="$(cd "$build" && pwd)"

umask 077
work="$(mktemp -d "${TMPDIR:-/tmp}/ekm-main-job.XXXXXX")"
server_pid=""
stop_server() {
  exec 3>&-  # the server exits when its stdin closes
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

random_text() { head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
role_id="role-$(random_text)"
secret_id="secret-$(random_text)"
printf '%s:%s\n' "$role_id" "$secret_id" >"$work/roles"
printf 'EKM_ROLE_ID=%s\nEKM_SECRET_ID=%s\n' "$role_id" "$secret_id" >"$work/credentials"

# Start the server with its stdin on a pipe this script holds open, so it goes when the script goes.
mkfifo "$work/server-stdin"
"$build/ekm-keyserver" --role-file "$work/roles" --exit-on-stdin-eof \
  <"$work/server-stdin" >"$work/server-out" 2>"$work/server-err" &
server_pid=$!
exec 3>"$work/server-stdin"
base_url=""
for _ in $(seq 100); do
  base_url="$(head -n 1 "$work/server-out" 2>/dev/null || true)"
  [ -n "$base_url" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$base_url" ]; then
  echo "main-job: ekm-keyserver did not start:" >&2
  grep -vF -e "$role_id" -e "$secret_id" "$work/server-err" >&2 || true
  exit 1
fi
echo "main-job: ekm-keyserver listens at $base_url"

# The module looks for its data folder under the name of the folder it is loaded from.
module_folder="$work/module/FerrowKestromEKM"
mkdir -p "$module_folder"
ln -s "$build/FerrowKestromEKM.so" "$module_folder/FerrowKestromEKM.so"
export PROGRAMDATA="$work/programdata"
data_folder="$PROGRAMDATA/Halvorn/FerrowKestromEKM"
mkdir -p "$data_folder"
printf '{"kestromApiBaseUrl":"%s/","enableTrace":true}\n' "$base_url" >"$data_folder/config.json"

printf 'A sample text for the main job.\n' >"$work/sample.txt"
key_name="main-job-key"
status=0
"$build/ekm-host" --module "$module_folder/FerrowKestromEKM.so" --events info \
  --credentials-file "$work/credentials" \
  provider-info open-session "create-key=$key_name" "key-info-by-name=$key_name" key-info-by-id \
  key-info-by-thumb "export-key=$work/key.blob" "encrypt=$work/sample.txt" decrypt drop-key close-session \
  >"$work/host-out" 2>&1 || status=$?
cat "$work/host-out"

# Every token the server saw, from its request log, may not show in the output either. A check
# that cannot read the log fails the job rather than pass unchecked.
secrets=("$role_id" "$secret_id")
unchecked=""
if ! command -v curl >/dev/null; then
  unchecked="curl is missing (scripts/install-deps.sh installs it)"
elif ! curl -sf "$base_url/_control/requests" >"$work/requests"; then
  unchecked="the key server's request log could not be read"
else
  while IFS= read -r token; do
    secrets+=("$token")
  done < <(grep -oiE '"x-kestrom-token" *: *"[^"]+"' "$work/requests" |
             sed -E 's/.*: *"([^"]+)"$/\1/' | sort -u | grep -v '^NoLoginToken$' || true)
  # The lifecycle cannot run through without a login, so a log without a token was not understood.
  if [ "$status" -eq 0 ] && [ ${#secrets[@]} -eq 2 ]; then
    unchecked="the key server's request log shows no token"
  fi
fi
if [ -n "$unchecked" ]; then
  echo "main-job: cannot check the output for tokens: $unchecked" >&2
  status=1
fi
leaked=0
for secret in "${secrets[@]}"; do
  grep -qF -- "$secret" "$work/host-out" "$work/server-out" "$work/server-err" && leaked=1
done
grep -qE 'kst\.[0-9a-f]{16,}' "$work/host-out" && leaked=1
if [ "$leaked" -ne 0 ]; then
  echo "main-job: the output shows a credential or token" >&2
  status=1
fi

if [ "$status" -eq 0 ]; then
  echo "main-job: the key lifecycle ran through"
else
  [ "$leaked" -eq 0 ] && [ -s "$work/server-err" ] && cat "$work/server-err" >&2
  echo "main-job: failed (status $status)" >&2
fi
exit "$status"
