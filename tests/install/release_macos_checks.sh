# The macOS archives' part of release_test.sh, which sources this file with
# its helpers (expect, fail) and variables (out, version, scratch,
# source_dir) set. No Mac is at hand here, so what is checked is what macOS
# itself checks before it runs a program: each archive holds exactly its
# files, and each program is a Mach-O executable of its architecture, for
# macOS 11 or earlier, loading libSystem alone, and, on arm64, with a code
# signature whose page hashes match the file. Then the Homebrew formula:
# valid Ruby, downloading each archive from where install.sh downloads
# releases, with that archive's sha256, and installing files the archive has.
for arch in aarch64 x86_64; do
  name=varsmith-$version-$arch-macos
  archive_files "$arch-macos"
  case $arch in
    aarch64) cpu=arm64 ;;
    x86_64) cpu=x86_64 ;;
  esac
  for program in varsmith varsmith-lsp; do
    signature=
    case $arch in
      aarch64) signature="code signature ad-hoc, identifier $program, its page hashes match" ;;
      # macOS starts an unsigned x86_64 program; the linker signs arm64 ones alone.
      x86_64) signature="no code signature" ;;
    esac
    expect "$arch-macos: $program: Mach-O load commands" "architecture $cpu
file type executable
platform macos, lowest version 11.0
loads /usr/lib/libSystem.B.dylib
$signature" "$(python3 "$source_dir/tests/install/macho_check.py" "$scratch/$name/$program")"
  done
done

# Where install.sh downloads a release from, as it reports when the download
# fails: a curl that fails at once, on a Mac's uname.
formula_url() {  # uname-machine
  local fake=$scratch/fake-$1
  mkdir -p "$fake"
  printf '#!/bin/sh\ncase $1 in -s) echo Darwin;; -m) echo %s;; *) echo Darwin;; esac\n' "$1" >"$fake/uname"
  printf '#!/bin/sh\nexit 22\n' >"$fake/curl"
  chmod 755 "$fake/uname" "$fake/curl"
  env -u VARSMITH_DOWNLOAD_URL PATH="$fake:$PATH" HOME="$scratch" sh "$source_dir/install.sh" 2>&1 |
    sed -n 's|^install.sh: could not download \(.*\)/SHA256SUMS$|\1|p'
}
expect "varsmith.rb: valid Ruby" "Syntax OK" "$(ruby -c "$out/varsmith.rb" 2>&1)"
formula_files="bin varsmith
bin varsmith-lsp
man1 varsmith.1
man1 varsmith-lsp.1
bash_completion completions/varsmith.bash as varsmith
zsh_completion completions/_varsmith
fish_completion completions/varsmith.fish"
# The files it installs from each archive, as unpacked above.
for arch in aarch64 x86_64; do
  name=varsmith-$version-$arch-macos
  expect "varsmith.rb, on the $arch archive: each archive from install.sh's address with its sha256, the files it installs" \
    "version $version
depends on macos
arm $(formula_url arm64)/varsmith-$version-aarch64-macos.tar.gz $(sha256sum "$out/varsmith-$version-aarch64-macos.tar.gz" | cut -d ' ' -f 1)
intel $(formula_url x86_64)/varsmith-$version-x86_64-macos.tar.gz $(sha256sum "$out/varsmith-$version-x86_64-macos.tar.gz" | cut -d ' ' -f 1)
$formula_files" "$(ruby "$source_dir/tests/install/formula_probe.rb" "$out/varsmith.rb" "$scratch/$name" 2>&1)"
done
