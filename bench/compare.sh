#!/usr/bin/env bash
# Times varsmith side by side with what a user would reach for instead, on the
# same generated inputs, with hyperfine: medians, ratios and peak memory, every
# command and the whole of each pipeline pinned to one core (sort
# --parallel=1); then instruction counts under callgrind, which do not move
# with the machine's load.
#
#   bench/compare.sh [BUILD_DIR] [INPUT_DIR]
#
# BUILD_DIR is a build with -DVARSMITH_BENCHMARKS=ON (varsmith and
# bench/yaml_events); INPUT_DIR receives the generated inputs, made once and
# reused. RUNS (default 5) sets the runs per command for the large inputs, CPU
# (default 2) the core. The table is printed and written to
# INPUT_DIR/results.md; bench/ab.py times two builds against each other.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/perf}" && pwd)
inputs=${2:-$build/inputs}
runs=${RUNS:-5}
varsmith=$build/varsmith
yaml_events=$build/bench/yaml_events
cpu=${CPU:-2}
for tool in hyperfine /usr/bin/time valgrind taskset "$varsmith" "$yaml_events"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
mkdir -p "$inputs"
inputs=$(cd "$inputs" && pwd)  # the table is written there after the cd below
cd "$inputs"

gen() {  # gen KIND SIZE FILE...: generates unless every file is there
  local kind=$1 size=$2
  shift 2
  for file in "$@"; do
    [[ -s $file ]] || { python3 "$here/gen_inputs.py" "$kind" "$size" "$@"; return; }
  done
}
gen env 20 small.env
gen pair 20 small1.env small2.env
gen schema 20 small.yaml small_check.env
gen env 2000000 format.env
gen pair 2000000 diff1.env diff2.env
gen schema 2000000 check.yaml check.env
gen schema 10000 check10k.yaml check10k.env
gen longline 100000000 longline.env
gen tiny 10000000 tiny.env
gen repeat 2000000 repeat.env
gen bigschema 1000000 big.yaml big.env
gen env 200000 count.env
gen pair 200000 count1.env count2.env
gen schema 200000 count.yaml count_check.env

json=$(mktemp -d)
trap 'rm -rf "$json"' EXIT
results=()  # "group|name|median seconds|peak KiB or -"

# time_group GROUP RUNS NAME COMMAND [NAME COMMAND]...: one hyperfine run over
# all the commands (no shell in between), then each once more under GNU time
# for its peak resident set. WARMUP (default 1) runs come first, untimed.
time_group() {
  local group=$1 count=$2
  shift 2
  local names=() commands=()
  while (($#)); do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  local args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  taskset -c "$cpu" hyperfine -N -i --style basic --warmup "${WARMUP:-1}" --runs "$count" --export-json "$json/$group.json" \
    "${args[@]}" >&2
  for i in "${!names[@]}"; do
    local median peak
    median=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]
print(next(x["median"] for x in r if x["command"] == sys.argv[2]))' \
      "$json/$group.json" "${names[$i]}")
    # A failed check exits with 1 by design: only the figure counts here.
    peak=-
    [[ -n ${NO_PEAK:-} ]] ||
      peak=$({ taskset -c "$cpu" /usr/bin/time -f %M bash -c "${commands[$i]} >/dev/null" 2>&1 >/dev/null ||
        true; } |
        tail -1)
    results+=("$group|${names[$i]}|$median|$peak")
  done
}

small_runs=$((runs * 40))
time_group small "$small_runs" \
  true "/bin/true" \
  "format 20 lines" "$varsmith format small.env" \
  "diff 20 lines" "$varsmith diff small1.env small2.env" \
  "check 20 lines" "$varsmith check small.yaml small_check.env"

time_group format "$runs" \
  varsmith "$varsmith format format.env" \
  sort "env LC_ALL=C sort --parallel=1 format.env" \
  cat "cat format.env"

time_group diff "$runs" \
  varsmith "$varsmith diff diff1.env diff2.env" \
  comm "bash -c 'comm -3 <(LC_ALL=C sort --parallel=1 diff1.env) <(LC_ALL=C sort --parallel=1 diff2.env)'" \
  cat "cat diff1.env diff2.env"

time_group check "$runs" \
  varsmith "$varsmith check check.yaml check.env" \
  libyaml "$yaml_events check.yaml" \
  parse "$varsmith diff check.env /dev/null" \
  cat "cat check.yaml check.env"

# python-dotenv's parser takes time quadratic in the number of lines (see
# bench/NOTES.md): it is timed on 10,000 lines, beside varsmith on the same.
time_group check_python 3 \
  varsmith "$varsmith check check10k.yaml check10k.env" \
  python "python3 $here/check_dotenv.py check10k.yaml check10k.env"

time_group shapes "$runs" \
  "format 100 MB line" "$varsmith format longline.env" \
  "cat 100 MB line" "cat longline.env" \
  "format 10M tiny lines" "$varsmith format tiny.env" \
  "diff 10M tiny lines" "$varsmith diff tiny.env tiny.env" \
  "cat 10M tiny lines" "cat tiny.env" \
  "format 2M repeats" "$varsmith format repeat.env" \
  "diff 2M repeats" "$varsmith diff repeat.env repeat.env" \
  "cat 2M repeats" "cat repeat.env" \
  "check 1M-key schema" "$varsmith check big.yaml big.env" \
  "libyaml 1M-key schema" "$yaml_events big.yaml" \
  "cat 1M-key schema" "cat big.yaml big.env"

sizes=()
for file in format.env diff1.env diff2.env check.yaml check.env longline.env tiny.env \
  repeat.env big.yaml big.env; do
  sizes+=("$file=$(stat -L -c %s "$file")")
done

# count COMMAND...: the instructions of one run under callgrind. A failed
# check exits with 1 by design: only the count matters here.
count() {
  { LC_ALL=C valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
    sed -n 's/.*refs: *//p' | tr -d ,
}
counts=(
  "format|$(count "$varsmith" format count.env)"
  "diff|$(count "$varsmith" diff count1.env count2.env)"
  "check|$(count "$varsmith" check count.yaml count_check.env)"
  "sort|$(count sort --parallel=1 count.env)"
)

{
  printf '%s\n' "${results[@]}" | python3 "$here/report.py" "${sizes[@]}"
  echo
  echo "Instructions (callgrind) on 200,000 lines, beside \`LC_ALL=C sort --parallel=1\` of the"
  echo "\`format\` input:"
  echo
  echo "| run | instructions | / \`sort\` |"
  echo "|---|---|---|"
  sort_count=${counts[3]#*|}
  for entry in "${counts[@]}"; do
    name=${entry%%|*} n=${entry#*|}
    printf '| %s | %s | %s |\n' "$name" "$n" "$(python3 -c "print(f'{$n / $sort_count:.2f}x')")"
  done
} | tee "$inputs/results.md"
