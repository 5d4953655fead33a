#!/usr/bin/env bash
# A replay's memory against its session's length: the peak resident size (GNU time's %M) of a headless
# replay of a 10 MB and a 100 MB session of the same form. Read as a stream, the two stay about equal.
#   memory.sh PATH/TO/TOY
set -eu
bin=$1
toy=$(basename "$bin")
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
make() {  # make FILE FRAMES: each frame a press or release and a 1 KB burst of board lines
  python3 - "$1" "$2" "$toy" <<'PY'
import sys
path, frames, toy = sys.argv[1], int(sys.argv[2]), sys.argv[3]
line = "x12y-340z1000#\\r\\n" * 54
with open(path, "w") as f:
    f.write(f"# program={toy} seed=1 frames={frames}\n")
    for i in range(frames):
        f.write(f"{i} {'press' if i % 2 == 0 else 'release'} a\n{i} serial {line}\n")
PY
}
printf '%-10s %12s %14s\n' session "file (MB)" "peak RSS (MB)"
for frames in 9000 90000; do
  make "$tmp/s.txt" $frames
  size=$(stat -c %s "$tmp/s.txt")
  /usr/bin/time -o "$tmp/rss" -f %M "$bin" --headless --script "$tmp/s.txt" >/dev/null
  rss=$(cat "$tmp/rss")
  printf '%-10s %12.1f %14.1f\n' "$frames" "$(bc -l <<<"$size / 1048576")" "$(bc -l <<<"$rss / 1024")"
done
