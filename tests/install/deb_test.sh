#!/usr/bin/env bash
# Builds the Debian packages with CPack, checks their control fields and
# contents, unpacks them into a scratch root and runs the binary from there;
# the development package must build an outside program from that root.
# Usage: deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

# A cross build installs for another machine; the outside program is built
# with the compiler and flags of the build under test (CXX, CXXFLAGS).
if [ -n "${VARSMITH_CROSS_TARGET:-}" ]; then
  echo "skipped: a cross build for $VARSMITH_CROSS_TARGET installs for another machine than this one"
  exit 77
fi
cxx=${CXX:-c++}
read -ra cxxflags <<<"${CXXFLAGS:-}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varsmith-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

expect() {  # name expected actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
  fi
}

arch=$(dpkg --print-architecture)
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/log.txt" 2>&1; then
  cat "$scratch/log.txt"
  echo "FAIL cpack -G DEB"
  exit 1
fi
runtime=$scratch/out/varsmith_${version}_${arch}.deb
dev=$scratch/out/libvarsmith-dev_${version}_${arch}.deb
expect "packages built" "$(printf '%s\n' "$(basename "$dev")" "$(basename "$runtime")")" \
  "$(cd "$scratch/out" && ls ./*.deb | sed 's|^\./||' | sort)"

field() { dpkg-deb -f "$1" "$2"; }
expect "runtime package name" varsmith "$(field "$runtime" Package)"
expect "runtime version" "$version" "$(field "$runtime" Version)"
expect "runtime section" utils "$(field "$runtime" Section)"
expect "dev package name" libvarsmith-dev "$(field "$dev" Package)"
expect "dev depends" libyaml-dev "$(field "$dev" Depends)"

# The runtime package must depend on the package of every shared library the
# binary loads, and on nothing when it loads none (a static binary).
needed=$(readelf -d "$build/varsmith" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
depends=$(field "$runtime" Depends)
if [ -z "$needed" ]; then
  expect "static binary: runtime depends" "" "$depends"
else
  for soname in $needed; do
    path=$(ldconfig -p | awk -v so="$soname" '$1 == so { print $NF; exit }')
    package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
      fail "runtime depends '$depends' lacks $package (for $soname)"
  done
fi

contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $NF }' | sort; }
expect "runtime contents" "./usr/bin/varsmith
./usr/bin/varsmith-lsp
./usr/share/bash-completion/completions/varsmith
./usr/share/doc/varsmith/copyright
./usr/share/fish/vendor_completions.d/varsmith.fish
./usr/share/man/man1/varsmith-lsp.1
./usr/share/man/man1/varsmith.1
./usr/share/zsh/site-functions/_varsmith" "$(contents "$runtime")"
contents "$dev" >"$scratch/dev-contents.txt"
for path in ./usr/include/varsmith/parser.h ./usr/lib/libvarsmith.a \
  ./usr/share/doc/libvarsmith-dev/copyright \
  ./usr/lib/cmake/varsmith/varsmithConfig.cmake ./usr/lib/pkgconfig/varsmith.pc; do
  grep -qxF "$path" "$scratch/dev-contents.txt" || fail "dev package lacks $path"
done
grep -q '^./usr/bin/' "$scratch/dev-contents.txt" && fail "dev package holds a program"

root=$scratch/root
dpkg-deb -x "$runtime" "$root"
cmp -s "$source_dir/LICENSE" "$root/usr/share/doc/varsmith/copyright" ||
  fail "the runtime package's copyright file is not LICENSE"
expect "unpacked varsmith --version" "varsmith $version" "$("$root/usr/bin/varsmith" --version)"
# And it does its work from there: a file formatted in place.
printf 'b=2\na=1\n' >"$scratch/app.env"
expect "unpacked varsmith format --in-place" "Formatted: $scratch/app.env" \
  "$("$root/usr/bin/varsmith" format --in-place "$scratch/app.env")"
expect "formatted file" "A=1
B=2" "$(cat "$scratch/app.env")"

dpkg-deb -x "$dev" "$root"
if flags=$(PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" pkg-config --cflags --libs varsmith) &&
  # shellcheck disable=SC2086 # the flags are words
  "$cxx" "${cxxflags[@]}" -std=c++23 -O1 "$source_dir/tests/install/consumer/main.cc" -o "$scratch/consumer" $flags \
    2>"$scratch/log.txt"; then
  printf 'A=1\n' >"$scratch/one.env"
  expect "consumer built from the unpacked dev package" "== format
A=1
== diff
Files are identical
== error
invalid line format at line 2: broken" "$("$scratch/consumer" "$scratch/one.env" "$scratch/one.env")"
else
  fail "consumer does not build from the unpacked dev package"
  cat "$scratch/log.txt"
fi

if [ "$failures" -eq 0 ]; then echo "Debian packages: all checks passed"; fi
exit $((failures > 0))
