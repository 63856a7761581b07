#!/usr/bin/env bash
# A dictation without a microphone or an account: speech made with espeak-ng goes through Murmelo's
# own recognition session and transcript processing, against the local service and its
# pocketsphinx recognizer. Meant to run inside scripts/test-env.sh, whose private keyring receives
# the local sign-in instead of yours.
#   scripts/demo-dictation.sh MURMELOCTL LOCAL_SERVICE DATA_DIR
set -euo pipefail

ctl=$1
local_service=$2
data=$3
work=$(mktemp -d -t murmelo-demo.XXXXXX)
service_pid=
login_pid=
cleanup() {
  [[ -n $login_pid ]] && kill "$login_pid" 2>/dev/null
  [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_line() {  # wait_for_line FILE PATTERN: waits up to 30 s, prints the first matching line
  for _ in $(seq 300); do
    if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "demo: gave up waiting for '$2' in $1" >&2
  return 1
}

"$local_service" --quiet >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
MURMELO_SERVICE_URL=$(wait_for_line "$work/service.out" '^http://')
MURMELO_STT_URL=$(wait_for_line "$work/service.err" 'speech recognition at' | sed -E 's/.* at ([^ ]+) .*/\1/')
export MURMELO_SERVICE_URL MURMELO_STT_URL
echo "The local service answers at $MURMELO_SERVICE_URL"

# The browser's part of the sign-in is one request to the connect page, which sends it on to
# murmeloctl's listener.
"$ctl" --data-dir "$data" login --no-browser >"$work/login.out" 2>&1 &
login_pid=$!
connect=$(wait_for_line "$work/login.out" '^Sign in at: ' | sed 's/^Sign in at: //')
curl -sfL -o /dev/null "$connect"
wait "$login_pid"
login_pid=
tail -n1 "$work/login.out"

phrase="hello world"
espeak-ng -v en-us+klatt -g 5 -w "$work/speech.wav" "$phrase"
sox -D "$work/speech.wav" -r 16000 -c 1 -b 16 -e signed-integer "$work/speech-16k.wav"

echo
echo "\$ murmeloctl transcribe speech.wav   # espeak-ng saying \"$phrase\""
transcript=$("$ctl" --data-dir "$data" transcribe "$work/speech-16k.wav")
echo "$transcript"
echo
echo "\$ murmeloctl process \"$transcript\"   # snippets, style and dictionary, as before pasting"
"$ctl" --data-dir "$data" process "$transcript"
