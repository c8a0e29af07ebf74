#!/usr/bin/env bash
# The Claude log tally against its goals, on generated log folders, warm cache, medians of RUNS:
#   - 1 GB and 3 GB, every line inside the 7-day window: the tally process's wall time against
#     `cat` of the same files (goals: within 1.5x at 1 GB, 1.6x at 3 GB);
#   - the peak resident memory of a tally process at 3 GB, 4 threads (goal: under 64 MB);
#   - the app's resident memory after its first refresh of the 1 GB folder, no sign-ins, measured
#     by scripts/bench-app.sh (goal: under 60 MB);
#   - a repeat refresh of 5 GB of which about 250 MB are inside the window and the rest older and
#     unchanged, in the same process: its time against the first (goal: under 10 %).
#
#   Benchmarks/Claude/bench-claude-tally.sh [BUILD_DIR] [DATA_DIR]     (build/main, $TMPDIR/claude-bench)
#
# Needs the claude-log-tally and meterlark targets built. The folders (about 9 GB) are generated
# once, dated from the moment of generation, and reused for half a day while their lines stay
# inside the window; they are removed at the end unless KEEP_DATA=1. JOBS (4) generator processes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build/main}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/claude-bench}"
runs="${RUNS:-11}"
tally="$build/Benchmarks/Claude/claude-log-tally"
app="$build/Sources/App/meterlark"
generate="$root/Benchmarks/Claude/generate_claude_logs.py"
for tool in "$tally" "$app"; do
  if [ ! -x "$tool" ]; then echo "bench-claude-tally: $tool not found; build it first" >&2; exit 1; fi
done

# --- the folders: parts generated with one --now, joined by hard links
if [ -f "$data/now" ] && [ $(( $(date +%s) - $(date -d "$(cat "$data/now")" +%s) )) -gt 43200 ]; then
  rm -rf "$data"
fi
mkdir -p "$data/parts"
[ -f "$data/now" ] || date -u +%Y-%m-%dT%H:%M:%SZ > "$data/now"
now="$(cat "$data/now")"
part() {  # name, megabytes, seed, oldest and newest day
  [ -f "$data/parts/$1.done" ] && return
  rm -rf "${data:?}/parts/$1"
  python3 "$generate" "$data/parts/$1" --megabytes "$2" --seed "$3" --oldest-days "$4" --newest-days "$5" \
    --now "$now" --jobs "${JOBS:-4}"
  touch "$data/parts/$1.done"
}
part a 930 1 6.5 0.5
part b 1800 2 6.5 0.5
part recent 230 3 6.5 0.5
part old 4300 4 60 8
join_parts() {  # folder, parts...
  local folder="$data/$1"; shift
  [ -d "$folder" ] && return
  rm -rf "$folder.partial"
  mkdir -p "$folder.partial"
  for p in "$@"; do cp -al "$data/parts/$p/." "$folder.partial/"; done
  mv "$folder.partial" "$folder"
}
join_parts 1g a
join_parts 3g a b
join_parts 5g recent old

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
gigabytes() { find "$1" -name '*.jsonl' -printf '%s\n' | awk '{ s += $1 } END { printf "%.2f GB", s / 1e9 }'; }
millis_since() { awk -v s="$1" -v e="$(date +%s%N)" 'BEGIN { printf "%.1f", (e - s) / 1e6 }'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -n 1; }  # name; reads the tool's output
cpu_ms() { awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$data/cpu"; }  # of the last timed command
check() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g ? "met" : "NOT MET") }'; }

# --- speed against cat, and the tally's peak memory
for size in 1g 3g; do
  folder="$data/$size"
  find "$folder" -name '*.jsonl' -print0 > "$data/$size.files"
  xargs -0 cat < "$data/$size.files" > /dev/null  # warm the cache
  "$tally" "$folder" --now "$now" > /dev/null
  cats=(); tallies=(); peaks=(); cat_cpu=(); tally_cpu=()
  for _ in $(seq 1 "$runs"); do
    start="$(date +%s%N)"
    /usr/bin/time -f "%U %S" -o "$data/cpu" xargs -0 cat < "$data/$size.files" > /dev/null
    cats+=("$(millis_since "$start")")
    cat_cpu+=("$(cpu_ms)")
    start="$(date +%s%N)"
    out="$(/usr/bin/time -f "%U %S" -o "$data/cpu" "$tally" "$folder" --now "$now" --threads 4)"
    tallies+=("$(millis_since "$start")")
    tally_cpu+=("$(cpu_ms)")
    peaks+=("$(field peak_rss_kib <<< "$out")")
  done
  cat_ms="$(median "${cats[@]}")"; tally_ms="$(median "${tallies[@]}")"
  ratio="$(awk -v t="$tally_ms" -v c="$cat_ms" 'BEGIN { printf "%.2f", t / c }')"
  goal=1.5; [ "$size" = 3g ] && goal=1.6
  echo "$size ($(gigabytes "$folder"), $(wc -l < <(tr '\0' '\n' < "$data/$size.files")) files): cat ${cat_ms} ms, tally ${tally_ms} ms (4 threads, whole process): ${ratio}x cat, goal ${goal}x: $(check "$ratio" "$goal")"
  echo "  processor time (user + system, all threads): cat $(median "${cat_cpu[@]}") ms, tally $(median "${tally_cpu[@]}") ms; load average $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
  echo "  $(head -n 1 <<< "$out" | cut -d' ' -f3-)"
  peak_mb="$(awk -v k="$(median "${peaks[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')"
  if [ "$size" = 3g ]; then
    echo "  peak resident memory of the tally process: ${peak_mb} MB, goal 64 MB: $(check "$peak_mb" 64)"
  else
    echo "  peak resident memory of the tally process: ${peak_mb} MB"
  fi
done

# --- the app after a refresh of the 1 GB folder
rss=(); peaks=()
for _ in $(seq 1 "${APP_RUNS:-5}"); do
  out="$(RUNS=1 IDLE_SECONDS=1 SETTLE_SECONDS="${SETTLE_SECONDS:-4}" CLAUDE_PROJECTS="$data/1g" \
    "$root/scripts/bench-app.sh" "$app" 2>&1)"
  line="$(grep 'resident memory with the panel shown' <<< "$out")"
  rss+=("$(sed -n 's/.*shown: \([0-9.]*\) MB.*/\1/p' <<< "$line")")
  peaks+=("$(sed -n 's/.*peak \([0-9.]*\) MB.*/\1/p' <<< "$line")")
done
app_mb="$(median "${rss[@]}")"
echo "app after a refresh of 1g: ${app_mb} MB resident (peak during the refresh $(median "${peaks[@]}") MB), goal 60 MB: $(check "$app_mb" 60)"

# --- a repeat refresh: 5 GB, the recent part alone inside the window (the real clock)
xargs -0 cat < <(find "$data/5g" -name '*.jsonl' -print0) > /dev/null
firsts=(); repeats=(); ratios=()
for _ in $(seq 1 "$runs"); do
  out="$("$tally" "$data/5g" --threads 4 --repeat)"
  first="$(grep '^first' <<< "$out" | field ms)"; again="$(grep '^repeat' <<< "$out" | field ms)"
  firsts+=("$first"); repeats+=("$again")
  ratios+=("$(awk -v a="$again" -v f="$first" 'BEGIN { printf "%.1f", 100 * a / f }')")
done
ratio="$(median "${ratios[@]}")"
echo "5g ($(gigabytes "$data/5g"), of which $(gigabytes "$data/parts/recent") recent): first refresh $(median "${firsts[@]}") ms, repeat $(median "${repeats[@]}") ms: ${ratio} % of the first, goal 10 %: $(check "$ratio" 10)"
echo "  repeat: $(grep '^repeat' <<< "$out" | cut -d' ' -f3- | tr ' ' '\n' | grep files_ | tr '\n' ' ')"

if [ "${KEEP_DATA:-0}" != 1 ]; then rm -rf "$data"; fi
