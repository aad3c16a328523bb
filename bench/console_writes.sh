#!/usr/bin/env bash
# How a run that writes 10,000 hit blocks to a terminal meets the system:
# the real program in an 80x25 tmux pane under strace, counting its write
# calls against the bytes it shows.
#
#   bench/console_writes.sh [path/to/logsift]     (default: build/release/logsift)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/logsift}
if [[ ! -x $bin ]]; then
  cmake --preset release >/dev/null && cmake --build --preset release -j8 >/dev/null
fi
bin=$(realpath "$bin")
command -v tmux >/dev/null && command -v strace >/dev/null || { echo "needs tmux and strace" >&2; exit 1; }

dir=$(mktemp -d)
trap 'tmux -S "$dir/tmux.sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
printf 'ERROR\r\n' >"$dir/logsift.ini"
# 10,000 hits: one " ERROR " in each of 10,000 log lines.
python3 - "$dir/app.log" <<'PY'
import sys
line = b"2024-03-05 12:00:00 service ERROR disk quota reached on volume 7\r\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"x" * 200 + line * 10000 + b"x" * 200)
PY
printf 'app.log\r' >"$dir/answer.txt"

start=$(date +%s.%N)
tmux -S "$dir/tmux.sock" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$dir" \
  "strace -f -c -e trace=write -o strace.txt $bin < answer.txt; touch done"
while [[ ! -e $dir/done ]]; do sleep 0.1; done
end=$(date +%s.%N)

hits=$(grep -c '^< ERROR >' "$dir/app.out" | tr -d '\r' || true)
shown=$(( $(stat -c %s "$dir/app.out") ))
writes=$(awk '$NF == "write" { print $4 }' "$dir/strace.txt")
echo "hit blocks:              $hits"
echo "bytes of text shown:     $shown (the extract file holds the same text)"
echo "write calls:             $writes"
echo "text bytes per write:    $(( shown / writes ))"
echo "wall time (with strace): $(echo "$end - $start" | bc) s"
