#!/usr/bin/env bash
# Checks the archives that scripts/release wrote: SHA256SUMS covers exactly
# them, each holds exactly its files, its binary is fully static and built for
# its machine, and, unpacked, it gives on the bundled examples the same
# output, errors and status as the native build (aarch64 under qemu-user, the
# Windows zip under Wine: release_windows_checks.sh).
# Usage: release_test.sh OUTDIR NATIVE_BINARY
set -euo pipefail
out=$(cd "$1" && pwd) native=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(varsmith VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varsmith-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0 checks=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
expect() {  # name expected actual
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
  fi
}

targets=(aarch64-linux x86_64-linux)  # as sha256sum lists them
archives=$(for t in "${targets[@]}"; do echo "varsmith-$version-$t.tar.gz"; done
  echo "varsmith-$version-x86_64-windows.zip")
expect "SHA256SUMS names the archives" "$archives" "$(awk '{ print $2 }' "$out/SHA256SUMS")"
expect "SHA256SUMS matches" "" "$(cd "$out" && sha256sum --quiet -c SHA256SUMS 2>&1)"

# A run of a binary as a user would type it, in a copy of the examples:
# stdout, stderr, the status, and the file that format --in-place leaves.
run_examples() {  # runner-words... binary
  local work
  work=$(mktemp -d "$scratch/run.XXXXXX")
  cp "$source_dir"/examples/* "$work/"
  (
    cd "$work"
    for args in "--version" "check schema.yaml app.env" "check schema.yaml app.production.env" \
      "diff app.env app.production.env" "diff --redact app.env app.production.env" \
      "format app.env" "format --in-place app.production.env" "format missing.env"; do
      echo "\$ varsmith $args"
      # shellcheck disable=SC2086 # the arguments are words
      "$@" $args 2>&1 && echo "status 0" || echo "status $?"
    done
    cat app.production.env
  )
}
expected=$(run_examples "$native")

for target in "${targets[@]}"; do
  name=varsmith-$version-$target
  expect "$target: contents" "$name/
$name/LICENSE
$name/README.md
$name/completions/
$name/completions/_varsmith
$name/completions/varsmith.bash
$name/completions/varsmith.fish
$name/varsmith
$name/varsmith.1" "$(tar -tzf "$out/$name.tar.gz" | sort)"
  tar -C "$scratch" -xzf "$out/$name.tar.gz"
  root=$scratch/$name
  for pair in LICENSE:LICENSE README.md:README.md doc/varsmith.1:varsmith.1 \
    completions/_varsmith:completions/_varsmith completions/varsmith.bash:completions/varsmith.bash \
    completions/varsmith.fish:completions/varsmith.fish; do
    checks=$((checks + 1))
    cmp -s "$source_dir/${pair%%:*}" "$root/${pair#*:}" || fail "$target: ${pair#*:} differs"
  done

  case $target in
    x86_64-linux) machine="Advanced Micro Devices X86-64" runner=() ;;
    aarch64-linux) machine=AArch64 runner=(qemu-aarch64-static) ;;
  esac
  expect "$target: machine" "$machine" \
    "$(readelf -hW "$root/varsmith" | sed -n 's/^ *Machine: *//p')"
  expect "$target: no program interpreter or shared library" "" \
    "$(readelf -lW "$root/varsmith" | grep INTERP; readelf -dW "$root/varsmith" | grep NEEDED)"
  expect "$target: runs the examples as the native build does" "$expected" \
    "$(run_examples "${runner[@]}" "$root/varsmith")"
done

source "$source_dir/tests/install/release_windows_checks.sh"

echo "$((checks - failures)) passed, $failures failed"
exit $((failures > 0))
