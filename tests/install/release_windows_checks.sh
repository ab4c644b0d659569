# The Windows archive's part of release_test.sh, which sources this file with
# its helpers (expect, fail, run_examples) and variables (out, version,
# scratch, expected, expected_lsp, source_dir) set: the zip holds exactly its
# files, its programs need no DLL beyond Windows' own, and, unpacked and run
# under Wine, varsmith gives on the bundled examples the native build's
# output, errors and status, and varsmith-lsp the native server's answers to
# the same session. Only the text of an operating-system error differs: it
# is the target's own, which the Windows build's helper prints there.
windows_name=varsmith-$version-x86_64-windows
expect "x86_64-windows: contents" "$windows_name/
$windows_name/LICENSE
$windows_name/README.md
$windows_name/completions/
$windows_name/completions/_varsmith
$windows_name/completions/varsmith.bash
$windows_name/completions/varsmith.fish
$windows_name/varsmith-lsp.1
$windows_name/varsmith-lsp.exe
$windows_name/varsmith.1
$windows_name/varsmith.exe" "$(unzip -Z1 "$out/$windows_name.zip" | LC_ALL=C sort)"
unzip -q -d "$scratch" "$out/$windows_name.zip"
windows_root=$scratch/$windows_name
for pair in LICENSE:LICENSE README.md:README.md doc/varsmith.1:varsmith.1 \
  doc/varsmith-lsp.1:varsmith-lsp.1 completions/_varsmith:completions/_varsmith completions/varsmith.bash:completions/varsmith.bash \
  completions/varsmith.fish:completions/varsmith.fish; do
  checks=$((checks + 1))
  cmp -s "$source_dir/${pair%%:*}" "$windows_root/${pair#*:}" || fail "x86_64-windows: ${pair#*:} differs"
done
for program in varsmith varsmith-lsp; do
  expect "x86_64-windows: $program: machine" "x86-64" \
    "$(x86_64-w64-mingw32-objdump -f "$windows_root/$program.exe" | sed -n 's/^architecture: i386:\([^,]*\),.*/\1/p')"
  expect "x86_64-windows: $program: stripped (no symbol table)" "0" \
    "$(x86_64-w64-mingw32-objdump -t "$windows_root/$program.exe" | grep -c '^\[' || true)"
  # Only the DLLs that every Windows has: no C++, GCC or threads runtime to ship.
  expect "x86_64-windows: $program: no DLL beyond the system's" "" \
    "$(x86_64-w64-mingw32-objdump -p "$windows_root/$program.exe" | sed -n 's/^\tDLL Name: //p' |
      grep -viE '^(kernel32|msvcrt|user32|advapi32|shell32|ws2_32|api-ms-win-.*)\.dll$' || true)"
done

export WINEPREFIX=$source_dir/build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
windows_server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$WINEPREFIX"
"$windows_server" -k 2>/dev/null || true  # one that a program started, not persistent
"$windows_server" -p
# Wine's services start with the first program; here, not inside a $( ).
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
native_missing="$(python3 -c 'import os; print(os.strerror(2))') (os error 2)"
windows_missing="$(/usr/lib/wine/wine64 "$source_dir/build/windows/os_error_text.exe" 2 </dev/null) (os error 2)"
# The program names itself after the file it is started as: "varsmith".
cp "$windows_root/varsmith.exe" "$scratch/varsmith"
expect "x86_64-windows: runs the examples as the native build does" \
  "${expected//"$native_missing"/"$windows_missing"}" \
  "$(run_examples /usr/lib/wine/wine64 "$scratch/varsmith")"
# The session's URIs name no drive, so no file: the answers are the text's alone.
expect "x86_64-windows: varsmith-lsp answers the session as the native server does" "$expected_lsp" \
  "$(lsp_session /usr/lib/wine/wine64 "$windows_root/varsmith-lsp.exe")"
"$windows_server" -k || true
