#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks what lands where, then
# moves the prefix elsewhere (the package must not depend on where it was
# installed) and builds and runs a small outside program against it, once
# through the CMake package and once through pkg-config.
# Usage: prefix_test.sh BUILD_DIR CONSUMER_SOURCE_DIR VERSION
set -euo pipefail
build=$1 consumer=$2 version=$3

# A cross build installs for another machine; the outside program is built
# with the compiler and flags of the build under test (CXX, CXXFLAGS).
if [ -n "${VARSMITH_CROSS_TARGET:-}" ]; then
  echo "skipped: a cross build for $VARSMITH_CROSS_TARGET installs for another machine than this one"
  exit 77
fi
cxx=${CXX:-c++}
read -ra cxxflags <<<"${CXXFLAGS:-}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varsmith-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

expect_same() {  # name expected-file actual-file
  if ! diff -u "$2" "$3" >"$scratch/diff.txt"; then
    fail "$1"
    cat "$scratch/diff.txt"
  fi
}

cmake --install "$build" --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/prefix"
prefix=$scratch/prefix

# Everything but the headers, whose set follows the sources (below). The file
# of per-configuration settings is named after the build type.
(cd "$prefix" && find . ! -type d ! -path './include/*' | sort) |
  sed 's|/varsmithTargets-[a-z]*\.cmake$|/varsmithTargets-CONFIG.cmake|' >"$scratch/files.txt"
cat >"$scratch/expected-files.txt" <<'LIST'
./bin/varsmith
./bin/varsmith-lsp
./lib/cmake/varsmith/varsmithConfig.cmake
./lib/cmake/varsmith/varsmithConfigVersion.cmake
./lib/cmake/varsmith/varsmithTargets-CONFIG.cmake
./lib/cmake/varsmith/varsmithTargets.cmake
./lib/libvarsmith.a
./lib/pkgconfig/varsmith.pc
./share/bash-completion/completions/varsmith
./share/doc/libvarsmith-dev/copyright
./share/doc/varsmith/copyright
./share/fish/vendor_completions.d/varsmith.fish
./share/man/man1/varsmith-lsp.1
./share/man/man1/varsmith.1
./share/zsh/site-functions/_varsmith
LIST
expect_same "installed files" "$scratch/expected-files.txt" "$scratch/files.txt"

for pair in doc/varsmith.1:share/man/man1/varsmith.1 doc/varsmith-lsp.1:share/man/man1/varsmith-lsp.1 \
  completions/varsmith.bash:share/bash-completion/completions/varsmith \
  completions/_varsmith:share/zsh/site-functions/_varsmith \
  completions/varsmith.fish:share/fish/vendor_completions.d/varsmith.fish \
  LICENSE:share/doc/varsmith/copyright LICENSE:share/doc/libvarsmith-dev/copyright; do
  cmp -s "$source_dir/${pair%%:*}" "$prefix/${pair#*:}" || fail "${pair#*:} differs from ${pair%%:*}"
done

# The interface's headers, exactly these and nothing else.
(cd "$prefix/include" && find . ! -type d | sort) >"$scratch/headers.txt"
printf './varsmith/%s\n' check.h diff.h error.h format.h parser.h schema.h >"$scratch/expected-headers.txt"
expect_same "installed headers" "$scratch/expected-headers.txt" "$scratch/headers.txt"
sed -i 's@^\./varsmith/@@' "$scratch/headers.txt"
while read -r header; do
  printf '#include <varsmith/%s>\n' "$header" |
    "$cxx" "${cxxflags[@]}" -std=c++23 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -x c++ - ||
    fail "include/varsmith/$header does not compile on its own"
done <"$scratch/headers.txt"

printf 'varsmith %s\n' "$version" >"$scratch/expected-version.txt"
"$prefix/bin/varsmith" --version >"$scratch/version.txt" || fail "installed varsmith --version failed"
expect_same "installed varsmith --version" "$scratch/expected-version.txt" "$scratch/version.txt"

# The outside program's inputs and the output it must print.
printf '# service\nport = 8080\nname="demo"\n' >"$scratch/a.env"
printf 'PORT=80\nname=demo\ndebug=true\n' >"$scratch/b.env"
cat >"$scratch/expected-consumer.txt" <<'OUT'
== format
# service
NAME=demo
PORT=8080
== diff
+ PORT=80
+ debug=true
- port=8080

3 difference(s) found
== error
invalid line format at line 2: broken
OUT

run_consumer() {  # label binary
  if "$2" "$scratch/a.env" "$scratch/b.env" >"$scratch/consumer.txt"; then
    expect_same "$1 output" "$scratch/expected-consumer.txt" "$scratch/consumer.txt"
  else
    fail "$1 exited with status $?"
  fi
}

if cmake -S "$consumer" -B "$scratch/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/log.txt" 2>&1 &&
  cmake --build "$scratch/cmake-build" >>"$scratch/log.txt" 2>&1; then
  found=$(sed -n 's/^varsmith_DIR:PATH=//p' "$scratch/cmake-build/CMakeCache.txt")
  [ "$found" = "$prefix/lib/cmake/varsmith" ] || fail "the CMake package was found in '$found'"
  run_consumer "consumer built with find_package" "$scratch/cmake-build/consumer"
else
  fail "consumer with find_package did not build"
  cat "$scratch/log.txt"
fi

if flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs "varsmith = $version") &&
  # shellcheck disable=SC2086 # the flags are words
  "$cxx" "${cxxflags[@]}" -std=c++23 -O1 "$consumer/main.cc" -o "$scratch/pc-consumer" $flags 2>"$scratch/log.txt"; then
  run_consumer "consumer built with pkg-config" "$scratch/pc-consumer"
else
  fail "consumer with pkg-config did not build"
  cat "$scratch/log.txt"
fi

# The example of doc/library.md, as a reader copies it: its main.cc, built
# once through its CMakeLists.txt lines (in the smallest project around them)
# and once through its pkg-config line, each run and compared with the output
# the page shows. The line's `c++` is the compiler of the build under test.
# Only where the build runs the documents' blocks (VARSMITH_DOC_TESTS).
if [ "${VARSMITH_DOC_TESTS:-ON}" = ON ]; then
  blocks="python3 $source_dir/tests/docs/doc_blocks.py doc/library.md"
  mkdir -p "$scratch/doc-example" "$scratch/doc-bin"
  $blocks library-main >"$scratch/doc-example/main.cc"
  $blocks library-output >"$scratch/expected-doc-example.txt"
  {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(my_tool LANGUAGES CXX)\nadd_executable(my_tool main.cc)\n'
    $blocks library-cmake
  } >"$scratch/doc-example/CMakeLists.txt"
  # By its full path: the wrapper is the first c++ on PATH itself.
  printf '#!/bin/sh\nexec %s "$@"\n' "$(command -v "$cxx") ${CXXFLAGS:-}" >"$scratch/doc-bin/c++"
  chmod +x "$scratch/doc-bin/c++"
  run_doc_example() {  # label binary
    if "$2" >"$scratch/doc-example.txt"; then
      expect_same "$1 output" "$scratch/expected-doc-example.txt" "$scratch/doc-example.txt"
    else
      fail "$1 exited with status $?"
    fi
  }
  if cmake -S "$scratch/doc-example" -B "$scratch/doc-example/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
    -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/log.txt" 2>&1 &&
    cmake --build "$scratch/doc-example/build" >>"$scratch/log.txt" 2>&1; then
    run_doc_example "doc/library.md's example built with CMake" "$scratch/doc-example/build/my_tool"
  else
    fail "doc/library.md's example did not build with CMake"
    cat "$scratch/log.txt"
  fi
  if (cd "$scratch/doc-example" && PATH="$scratch/doc-bin:$PATH" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
    sh -e -c "$($blocks library-pkg-config)") >"$scratch/log.txt" 2>&1; then
    run_doc_example "doc/library.md's example built with pkg-config" "$scratch/doc-example/my_tool"
  else
    fail "doc/library.md's example did not build with pkg-config"
    cat "$scratch/log.txt"
  fi
fi

if [ "$failures" -eq 0 ]; then echo "install into a prefix: all checks passed"; fi
exit $((failures > 0))
