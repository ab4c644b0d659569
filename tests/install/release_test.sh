#!/usr/bin/env bash
# Checks the archives that scripts/release wrote: SHA256SUMS covers exactly
# them, each holds exactly its files, its binaries are fully static and built
# for its machine, and, unpacked, varsmith gives on the bundled examples the
# same output, errors and status as the native build, and varsmith-lsp the
# same answers to a session over pipes as the native server (aarch64 under
# qemu-user, the Windows zip under Wine: release_windows_checks.sh). The
# macOS archives cannot run here: their programs' form and the Homebrew
# formula are checked by release_macos_checks.sh.
# Usage: release_test.sh OUTDIR NATIVE_BINARY (the native build's varsmith;
# its varsmith-lsp is src/lsp/varsmith-lsp of the same build directory)
set -euo pipefail
out=$(cd "$1" && pwd) native=$(realpath "$2")
native_lsp=$(dirname "$native")/src/lsp/varsmith-lsp
[ -x "$native_lsp" ] || { echo "release_test.sh: no $native_lsp beside $native" >&2; exit 2; }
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

targets=(aarch64-linux x86_64-linux)
# Every file the release writes: the archives, the Homebrew formula, the npm
# tarballs, and the image where it was built (--image), in the C locale's
# order.
written=$(for t in aarch64-linux aarch64-macos x86_64-linux x86_64-macos; do
    echo "varsmith-$version-$t.tar.gz"
  done
  echo "varsmith-$version-x86_64-windows.zip" varsmith.rb
  for p in darwin-arm64 darwin-x64 linux-arm64 linux-x64 win32-x64; do echo "varsmith-$p-$version.tgz"; done
  echo "varsmith-$version.tgz"
  [ ! -e "$out/varsmith-$version-linux-image.tar" ] || echo "varsmith-$version-linux-image.tar")
written=$(tr ' ' '\n' <<<"$written" | LC_ALL=C sort)
expect "SHA256SUMS names every file the release wrote" "$written" "$(awk '{ print $2 }' "$out/SHA256SUMS")"
expect "the release wrote no other file" "$written" \
  "$(cd "$out" && ls -A | grep -v '^SHA256SUMS$' | LC_ALL=C sort)"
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

# A session as an editor holds it, all written at once on a pipe: initialize,
# a document to format, one that does not parse (its diagnostic, and the
# error answer to formatting it), shutdown and exit. What the server writes,
# its standard error and its status.
lsp_session() {  # runner-words... binary
  local message
  for message in \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}' \
    '{"jsonrpc":"2.0","method":"initialized","params":{}}' \
    '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///nonexistent/app.env","languageId":"dotenv","version":1,"text":"b=2\na = 1\n"}}}' \
    '{"jsonrpc":"2.0","id":2,"method":"textDocument/formatting","params":{"textDocument":{"uri":"file:///nonexistent/app.env"},"options":{"tabSize":2,"insertSpaces":true}}}' \
    '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///nonexistent/bad.env","languageId":"dotenv","version":1,"text":"A=1\nnot a line\n"}}}' \
    '{"jsonrpc":"2.0","id":3,"method":"textDocument/formatting","params":{"textDocument":{"uri":"file:///nonexistent/bad.env"},"options":{"tabSize":2,"insertSpaces":true}}}' \
    '{"jsonrpc":"2.0","id":4,"method":"shutdown"}' \
    '{"jsonrpc":"2.0","method":"exit"}'; do
    printf 'Content-Length: %d\r\n\r\n%s' "${#message}" "$message"  # ASCII: characters are bytes
  done | {
    local status=0
    "$@" 2>&1 || status=$?
    printf '\nstatus %d\n' "$status"  # the last message ends with no newline of its own
  }
}
expected_lsp=$(lsp_session "$native_lsp")
# The native server's own session is the reference: it must have answered
# every request and ended as shutdown then exit asks.
expect "native varsmith-lsp: answers the session" \
  '"id":1 "id":2 "id":3 "id":4 status 0' \
  "$(grep -o '"id":[0-9]*\|^status .*' <<<"$expected_lsp" | paste -sd " ")"

# The archive of `target`: exactly the release's files, unpacked into
# $scratch, each but the programs the same as in the tree.
archive_files() {  # target
  local target=$1 name=varsmith-$version-$1 pair
  expect "$target: contents" "$name/
$name/LICENSE
$name/README.md
$name/completions/
$name/completions/_varsmith
$name/completions/varsmith.bash
$name/completions/varsmith.fish
$name/varsmith
$name/varsmith-lsp
$name/varsmith-lsp.1
$name/varsmith.1" "$(tar -tzf "$out/$name.tar.gz" | LC_ALL=C sort)"
  tar -C "$scratch" -xzf "$out/$name.tar.gz"
  for pair in LICENSE:LICENSE README.md:README.md doc/varsmith.1:varsmith.1 \
    doc/varsmith-lsp.1:varsmith-lsp.1 \
    completions/_varsmith:completions/_varsmith completions/varsmith.bash:completions/varsmith.bash \
    completions/varsmith.fish:completions/varsmith.fish; do
    checks=$((checks + 1))
    cmp -s "$source_dir/${pair%%:*}" "$scratch/$name/${pair#*:}" || fail "$target: ${pair#*:} differs"
  done
}

for target in "${targets[@]}"; do
  name=varsmith-$version-$target
  archive_files "$target"
  root=$scratch/$name

  case $target in
    x86_64-linux) machine="Advanced Micro Devices X86-64" runner=() ;;
    aarch64-linux) machine=AArch64 runner=(qemu-aarch64-static) ;;
  esac
  for program in varsmith varsmith-lsp; do
    expect "$target: $program: machine" "$machine" \
      "$(readelf -hW "$root/$program" | sed -n 's/^ *Machine: *//p')"
    expect "$target: $program: stripped (no symbol table)" "" \
      "$(readelf -SW "$root/$program" | grep -o '\.symtab' || true)"
    expect "$target: $program: no program interpreter or shared library" "" \
      "$(readelf -lW "$root/$program" | grep INTERP; readelf -dW "$root/$program" | grep NEEDED)"
  done
  expect "$target: runs the examples as the native build does" "$expected" \
    "$(run_examples "${runner[@]}" "$root/varsmith")"
  expect "$target: varsmith-lsp answers the session as the native server does" "$expected_lsp" \
    "$(lsp_session "${runner[@]}" "$root/varsmith-lsp")"
done

# The README's lines for a release archive, run as written in a directory
# that holds what a user downloads (SHA256SUMS and this machine's archive),
# with /usr/local an empty scratch file system (a mount namespace of the
# test's own) and sudo the root the test already is.
readme_archive_lines() {
  local work=$scratch/readme-archive
  mkdir -p "$work/bin"
  cp "$out/SHA256SUMS" "$out/varsmith-$version-x86_64-linux.tar.gz" "$work/"
  python3 "$source_dir/tests/docs/doc_blocks.py" README.md release-archive >"$work/lines.sh"
  printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
  chmod +x "$work/bin/sudo"
  (cd "$work" && PATH="$work/bin:$PATH" unshare -m sh -c '
    mount -t tmpfs tmpfs /usr/local && mkdir /usr/local/bin && sh -e lines.sh &&
    ls /usr/local/bin && cmp varsmith-'"$version"'-x86_64-linux/varsmith /usr/local/bin/varsmith &&
    cmp varsmith-'"$version"'-x86_64-linux/varsmith-lsp /usr/local/bin/varsmith-lsp' 2>&1)
}
if [ "$(uname -m)" != x86_64 ]; then
  echo "skipped the README's archive lines: they install the x86_64 archive"
elif [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped the README's archive lines: they write /usr/local, which only a mount namespace (as root) keeps apart"
else
  expect "the README's archive lines: checked, unpacked and installed" \
    "varsmith-$version-x86_64-linux.tar.gz: OK
varsmith
varsmith-lsp" "$(readme_archive_lines)"
fi

source "$source_dir/tests/install/release_windows_checks.sh"
source "$source_dir/tests/install/release_macos_checks.sh"

echo "$((checks - failures)) passed, $failures failed"
exit $((failures > 0))
