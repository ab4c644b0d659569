#!/bin/sh
# Installs varsmith from a release: picks the archive for this machine,
# downloads it and SHA256SUMS, checks the checksum before anything is
# unpacked, then installs the programs (varsmith, and varsmith-lsp where the
# archive has it), their man pages and the shell completions under a prefix
# (~/.local by default), or only the programs.
#   sh install.sh [--prefix DIR | --bin-dir DIR] [--version VERSION]
# After a --prefix or --bin-dir, it says in one line what to add to the
# shell's start-up files for the files to be found, where they are not yet.
# A failed download names the HTTP status, where the server gave one.
# VARSMITH_DOWNLOAD_URL, when set, is the address of the directory that holds
# the release's files (as scripts/release names them), in place of the
# project's own.
set -eu

version=0.1.2
# The project's public home, a placeholder until it is decided: the one place
# that holds its address. package.json's homepage, repository and bugs are
# made from it (a channel test checks that they agree).
project_url=https://placeholder.invalid/varsmith
# Where a release's files are.
release_url() {  # version
  echo "$project_url/releases/v$1"
}

usage="usage: install.sh [--prefix DIR | --bin-dir DIR] [--version VERSION]"
die() {
  echo "install.sh: $*" >&2
  exit 1
}

prefix= bin_dir=
while [ $# -gt 0 ]; do
  case $1 in
    --prefix | --bin-dir | --version)
      [ $# -ge 2 ] || die "$1 needs a value ($usage)"
      case $1 in
        --prefix) prefix=$2 ;;
        --bin-dir) bin_dir=$2 ;;
        --version) version=${2#v} ;;
      esac
      shift 2
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *) die "unknown argument '$1' ($usage)" ;;
  esac
done

[ -n "$prefix" ] && [ -n "$bin_dir" ] && die "give --prefix DIR or --bin-dir DIR, not both ($usage)"
custom=${prefix:-$bin_dir}
if [ -z "$prefix" ] && [ -z "$bin_dir" ]; then
  [ -n "${HOME:-}" ] || die "HOME is not set: give --prefix DIR or --bin-dir DIR"
  prefix=$HOME/.local
fi

system=$(uname -s) machine=$(uname -m)
# The archive's system and form: a .tar.gz for Linux and macOS; for Windows, where
# this runs in Git Bash, MSYS2 or Cygwin, the zip and its .exe programs.
exe= archive=tar.gz
case $system in
  Linux) os=linux ;;
  Darwin) os=macos ;;
  MINGW* | MSYS* | CYGWIN*) os=windows exe=.exe archive=zip ;;
  *) system=unknown ;;
esac
case $machine in
  x86_64 | amd64) arch=x86_64 ;;
  aarch64 | arm64) arch=aarch64 ;;
  *) arch=unknown ;;
esac
[ "${os:-}-$arch" = windows-aarch64 ] && arch=unknown
if [ "$system" = unknown ] || [ "$arch" = unknown ]; then
  die "no release archive for $(uname -s) $(uname -m) (there are archives for Linux and macOS on" \
    "x86_64 and aarch64, and for Windows on x86_64): use npx varsmith, or build from source (see the" \
    "README)"
fi

name=varsmith-$version-$arch-$os
url=${VARSMITH_DOWNLOAD_URL:-$(release_url "$version")}
url=${url%/}

# fetch URL FILE: fails with the reason in $failure (the HTTP status, where
# the server answered with one).
failure=
if command -v curl >/dev/null 2>&1; then
  fetch() {
    code=$(curl -sSL -o "$2" -w '%{http_code}' "$1" 2>"$2.log") || code=${code:-000}
    case $code in
      2??) return 0 ;;
      000) failure=$(tail -n 1 "$2.log") ;;
      *) failure="HTTP $code" ;;
    esac
    return 1
  }
elif command -v wget >/dev/null 2>&1; then
  fetch() {
    wget -q -S -O "$2" "$1" 2>"$2.log" && return 0
    code=$(sed -n 's/^ *HTTP\/[0-9.]* \([0-9][0-9][0-9]\).*/\1/p' "$2.log" | tail -n 1)
    failure=${code:+HTTP $code}
    failure=${failure:-$(tail -n 1 "$2.log")}
    return 1
  }
else
  die "found neither curl nor wget to download with"
fi
if command -v sha256sum >/dev/null 2>&1; then
  sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
elif command -v shasum >/dev/null 2>&1; then
  sha256() { shasum -a 256 "$1" | cut -d ' ' -f 1; }
else
  die "found neither sha256sum nor shasum to check the download with"
fi

# A zip with unzip, which Git Bash has, or else with tar where it reads zips
# (Windows' own tar.exe does).
unpack() {  # archive directory
  case $1 in
    *.zip)
      if command -v unzip >/dev/null 2>&1; then
        unzip -q "$1" -d "$2"
      else
        tar -xf "$1" -C "$2"
      fi
      ;;
    *) tar -xzf "$1" -C "$2" ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/varsmith-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for file in SHA256SUMS "$name.$archive"; do
  fetch "$url/$file" "$scratch/$file" || die "could not download $url/$file${failure:+ ($failure)}"
done
expected=$(awk -v name="$name.$archive" '$2 == name || $2 == "*" name { print $1; exit }' \
  "$scratch/SHA256SUMS")
[ -n "$expected" ] || die "SHA256SUMS has no checksum for $name.$archive"
[ "$(sha256 "$scratch/$name.$archive")" = "$expected" ] ||
  die "$name.$archive does not match its checksum in SHA256SUMS: not installed"

mkdir "$scratch/unpacked"
unpack "$scratch/$name.$archive" "$scratch/unpacked" || die "could not unpack $name.$archive"
root=$scratch/unpacked/$name
[ -f "$root/varsmith$exe" ] || die "$name.$archive holds no $name/varsmith$exe"

# After a prefix or a directory of one's own: one line on what to add where
# for the shell to find the programs, man the pages, bash and fish the
# completions (XDG_DATA_DIRS) and zsh its (fpath), each only where it is not
# there yet.
quoted() {  # word: as a shell reads it back
  case $1 in
    *[!A-Za-z0-9_./:@%+,=-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
  esac
}
has() { case ":$1:" in *":$2:"*) return 0 ;; esac; return 1; }
where_to_add() {
  [ -n "$custom" ] || return 0
  set --
  has "${PATH:-}" "${bin_dir:-$prefix/bin}" ||
    set -- "$@" "PATH=$(quoted "${bin_dir:-$prefix/bin}"):\"\$PATH\""
  if [ -z "$bin_dir" ]; then
    # Unset, each has its default, which holds /usr/local's directories.
    has "${MANPATH:-/usr/local/share/man:/usr/share/man}" "$prefix/share/man" || set -- "$@" "MANPATH=$(quoted "$prefix/share/man"):\"\$MANPATH\""
    has "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" "$prefix/share" ||
      set -- "$@" "XDG_DATA_DIRS=$(quoted "$prefix/share"):\"\${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\""
    has "${FPATH:-/usr/local/share/zsh/site-functions:/usr/share/zsh/site-functions}" \
      "$prefix/share/zsh/site-functions" ||
      zsh="fpath=($(quoted "$prefix/share/zsh/site-functions") \$fpath)"
  fi
  line=${1:+"add to your shell's start-up file: export $*"}
  [ -z "${zsh:-}" ] || line="${line:+$line; and }add to ~/.zshrc: $zsh"
  [ -z "$line" ] || echo "install.sh: to find them, $line"
}

# Each file goes in under a temporary name first, so that a file in use
# (a running program) is replaced whole.
put() {  # source mode directory name
  mkdir -p "$3" || die "could not create $3"
  cp "$1" "$3/.$4.new" && chmod "$2" "$3/.$4.new" && mv -f "$3/.$4.new" "$3/$4" ||
    die "could not install $3/$4"
}
installed=
for program in "$root"/*; do
  # A .exe is a program on Windows, whatever mode an unzip gives it.
  case $program in *.exe) ;; *) [ -x "$program" ] || continue ;; esac
  [ -f "$program" ] || continue
  put "$program" 755 "${bin_dir:-$prefix/bin}" "${program##*/}"
  installed="$installed ${bin_dir:-$prefix/bin}/${program##*/}"
done
if [ -z "$bin_dir" ]; then
  for page in "$root"/*.1; do
    put "$page" 644 "$prefix/share/man/man1" "${page##*/}"
  done
  put "$root/completions/varsmith.bash" 644 "$prefix/share/bash-completion/completions" varsmith
  put "$root/completions/_varsmith" 644 "$prefix/share/zsh/site-functions" _varsmith
  put "$root/completions/varsmith.fish" 644 "$prefix/share/fish/vendor_completions.d" varsmith.fish
fi
echo "installed varsmith $version:$installed"
where_to_add
