"""The zsh and fish completions run in the real shells: each line is completed
there and the whole list of candidates, with their descriptions, is compared
with the one expected. Flags, subcommands and descriptions are read from the
binary's help screens, so the completions cannot drift from the command line.

fish answers `complete -C LINE` directly. zsh completes only inside its line
editor, so an interactive zsh on a pseudo-terminal runs every line through
the complete-word widget from its first prompt, with compadd wrapped to write
down what the completion functions offer, and then exits.
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

from harness import command

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPLETIONS = os.path.join(ROOT, "completions")
TIMEOUT = 30

# Created before the runs; "check" is a path named like a subcommand.
FILES = ["a.env", "b.env", "schema.yaml", "check", "-dash.env", "sub/inner.env"]

FISH_QUERY = 'source $argv[1]; complete -C "$argv[2]"'

# The .zshrc of the capturing shell. Only the calls that add matches are
# recorded (-O, -A and -D only ask which words would match); compadd itself
# filters them against the word on the line, keeping the descriptions in step.
ZSHRC = r"""
fpath=("$VARSMITH_COMPLETIONS" $fpath)
autoload -Uz compinit && compinit -u -D
zmodload zsh/zutil
# One description a line, rather than spellings grouped in columns.
zstyle ':completion:*' list-grouped false

compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a __words __displays __hidden __shown
  local __d=${@[(i)-d]} __i
  (( __d < $# )) && __displays=("${(@P)${@[__d+1]}}")
  zparseopts -E p:=__hidden P:=__shown 2>/dev/null
  builtin compadd -A __words -D __displays "$@"
  for (( __i = 1; __i <= $#__words; __i++ )); do
    local __description=${__displays[__i]}
    [[ $__description == *' -- '* ]] && __description=${__description#* -- } || __description=
    print -r -- "$IPREFIX$__shown[2]$__hidden[2]$__words[__i]"$'\t'"$__description" >> $VARSMITH_OUT
  done
  builtin compadd "$@"
}

# Neither insert nor list anything, so every line starts afresh.
_varsmith_test_quiet() { compstate[insert]=''; compstate[list]='' }

_varsmith_test_run() {
  local line
  for line in "${(@f)VARSMITH_LINES}"; do
    print -r -- $'\x1e' >> $VARSMITH_OUT
    comppostfuncs=(_varsmith_test_quiet)
    BUFFER=$line CURSOR=${#line}
    zle complete-word
  done
  print -r -- $'\x1e' >> $VARSMITH_OUT
  BUFFER=exit
  zle accept-line
}
zle -N zle-line-init _varsmith_test_run
"""


def shell_env(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "ZDOTDIR", "fish_"))}
    env.update(HOME=home, TERM="xterm", LC_ALL="C.UTF-8")
    return env


def fish_candidates(line, cwd, home):
    proc = subprocess.run(["fish", "--no-config", "-c", FISH_QUERY,
                           os.path.join(COMPLETIONS, "varsmith.fish"), line],
                          cwd=cwd, env=shell_env(home), capture_output=True, timeout=TIMEOUT)
    if proc.returncode != 0 or proc.stderr:
        return [f"<fish exited {proc.returncode}: {proc.stderr.decode()!r}>"]
    return [tuple(entry.split("\t", 1)) if "\t" in entry else (entry, "")
            for entry in proc.stdout.decode().split("\n") if entry]


def zsh_candidates(lines, cwd, home):
    """Candidates for every line, from one zsh."""
    with open(os.path.join(home, ".zshrc"), "w") as f:
        f.write(ZSHRC)
    out = os.path.join(home, "candidates")
    env = shell_env(home)
    env.update(ZDOTDIR=home, VARSMITH_COMPLETIONS=COMPLETIONS, VARSMITH_OUT=out,
               VARSMITH_LINES="\n".join(lines))
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvpe("zsh", ["zsh", "-d", "-i"], env)
        finally:
            os._exit(127)
    deadline = time.monotonic() + TIMEOUT
    screen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 65536)
        except OSError:  # EIO once zsh has gone
            break
        if not chunk:
            break
        screen += chunk
    else:
        os.kill(pid, 9)
    status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    os.close(terminal)
    try:
        with open(out, encoding="utf-8") as f:
            blocks = f.read().split("\x1e\n")
    except OSError:
        blocks = []
    if status != 0 or len(blocks) != len(lines) + 2:
        problem = f"<zsh ended with status {status}; screen {screen[-400:]!r}>"
        return [[problem] for _ in lines]
    return [[tuple(entry.split("\t", 1)) for entry in block.split("\n") if entry]
            for block in blocks[1:-1]]


def help_text(binary, *args):
    executable, argv, extra = command(binary, args)
    proc = subprocess.run(argv, executable=executable, env=dict(os.environ, **extra),
                          capture_output=True, timeout=TIMEOUT)
    if proc.returncode != 0:
        raise RuntimeError(f"varsmith {' '.join(args)} exited {proc.returncode}")
    return proc.stdout.decode()


def section(text, heading):
    """The entries of one section of a short help screen."""
    lines = text.split("\n")
    entries = []
    for line in lines[lines.index(heading + ":") + 1:]:
        if not line.startswith("  "):
            break
        entries.append(line)
    return entries


class Help:
    """Subcommands and flags with their descriptions, as the help screens give them."""

    def __init__(self, binary):
        root = help_text(binary, "-h")
        self.commands = [re.match(r"  (\S+)\s+(.*)$", line).groups() for line in section(root, "Commands")]
        self.flags = {"": self._flags(root)}
        for name, _ in self.commands:
            if name != "help":
                self.flags[name] = self._flags(help_text(binary, name, "-h"))

    @staticmethod
    def _flags(screen):
        flags = []
        for line in section(screen, "Options"):
            spellings, description = re.match(r"\s+(-[\w-]+(?:, -[\w-]+)?)\s+(.*)$", line).groups()
            # A subcommand's short screen points to its long one; a completion
            # that lists both spellings side by side just says what they do.
            description = description.removesuffix(" (see more with '--help')")
            flags += [(spelling, description) for spelling in spellings.split(", ")]
        return flags

    def flags_of(self, subcommand, prefix="-", without=()):
        return [(flag, description) for flag, description in self.flags[subcommand]
                if flag.startswith(prefix) and flag not in without]

    def commands_of(self, prefix="", without=()):
        return [(name, description) for name, description in self.commands
                if name.startswith(prefix) and name not in without]


def paths(*names, directory_slash):
    """File candidates; a trailing slash marks a directory, which fish shows
    with the slash and zsh without (it adds one when the name is inserted)."""
    return [(name if directory_slash or not name.endswith("/") else name[:-1], "") for name in names]


def cases(h):
    """(name, line, fish candidates, zsh candidates). zsh offers the flags once
    no path can follow, on an empty word too; fish then offers nothing."""
    fish_paths = lambda *names: paths(*names, directory_slash=True)
    zsh_paths = lambda *names: paths(*names, directory_slash=False)
    every_path = ("-dash.env", "a.env", "b.env", "check", "schema.yaml", "sub/")
    both = lambda name, line, expected: (name, line, expected, expected)
    return [
        both("subcommands", "varsmith ", h.commands_of()),
        both("subcommand prefix", "varsmith d", h.commands_of("d")),
        both("root flags", "varsmith -", h.flags_of("")),
        both("root long flags", "varsmith --", h.flags_of("", "--")),
        both("diff long flags", "varsmith diff --", h.flags_of("diff", "--")),
        both("format long flags", "varsmith format --", h.flags_of("format", "--")),
        both("check flags", "varsmith check -", h.flags_of("check")),
        both("diff flags", "varsmith diff -", h.flags_of("diff")),
        both("format flags", "varsmith format -", h.flags_of("format")),
        both("a flag given once is not offered again", "varsmith diff --redact a.env --",
             h.flags_of("diff", "--", without=["--redact"])),
        both("in-place given once", "varsmith format --in-place -",
             h.flags_of("format", without=["--in-place"])),
        both("help completes subcommand names", "varsmith help ", h.commands_of(without=["help"])),
        both("help name prefix", "varsmith help f", h.commands_of("f")),
        both("help takes one name", "varsmith help check ", []),
        ("paths for diff", "varsmith diff ", fish_paths(*every_path), zsh_paths(*every_path)),
        ("second path of diff", "varsmith diff a.env ", fish_paths(*every_path), zsh_paths(*every_path)),
        ("path prefix", "varsmith check s", fish_paths("schema.yaml", "sub/"),
         zsh_paths("schema.yaml", "sub/")),
        both("second path of check", "varsmith check schema.yaml a", fish_paths("a.env")),
        both("paths after a flag", "varsmith format --in-place b", fish_paths("b.env")),
        both("inside a directory", "varsmith format sub/", fish_paths("sub/inner.env")),
        ("a path named like a subcommand is a path", "varsmith diff check ",
         fish_paths(*every_path), zsh_paths(*every_path)),
        ("nothing but flags once format has its path", "varsmith format a.env ", [],
         h.flags_of("format")),
        ("nothing but flags once check has both paths", "varsmith check schema.yaml a.env ", [],
         h.flags_of("check")),
        ("no path once a subcommand-named path is given", "varsmith format check ", [],
         h.flags_of("format")),
        both("flags after the paths", "varsmith diff a.env b.env --", h.flags_of("diff", "--")),
        both("a dash word is a flag, not a path", "varsmith format -d", []),
        both("after -- a dash word is a path", "varsmith format -- -", fish_paths("-dash.env")),
        ("after -- paths only", "varsmith format -- ", fish_paths(*every_path), zsh_paths(*every_path)),
        both("after -- no flags", "varsmith check -- --", []),
        both("nothing after a help flag", "varsmith diff --help ", []),
        both("nothing after a short help flag", "varsmith format -h ", []),
        both("nothing after a version flag", "varsmith -V ", []),
        both("nothing after the root help flag", "varsmith --help ", []),
        both("unknown subcommand", "varsmith nope ", []),
    ]


def main():
    binary = os.path.abspath(sys.argv[1])
    missing = [shell for shell in ("fish", "zsh") if shutil.which(shell) is None]
    if missing:
        print(f"FAIL {' and '.join(missing)} not installed: scripts/install-deps installs them")
        sys.exit(1)
    table = cases(Help(binary))
    failures = 0
    with tempfile.TemporaryDirectory(prefix="varsmith-shells-") as top:
        cwd = os.path.join(top, "work")
        home = os.path.join(top, "home")
        os.makedirs(home)
        for name in FILES:
            path = os.path.join(cwd, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        zsh_results = zsh_candidates([line for _, line, _, _ in table], cwd, home)
        for (name, line, fish_expected, zsh_expected), zsh_actual in zip(table, zsh_results):
            for shell, expected, actual in (("fish", fish_expected, fish_candidates(line, cwd, home)),
                                            ("zsh", zsh_expected, zsh_actual)):
                # Each shell sorts the list its own way for display.
                if sorted(actual) != sorted(expected):
                    failures += 1
                    print(f"FAIL {shell}: {name}\n  line     {line!r}\n  expected {sorted(expected)!r}\n"
                          f"  actual   {sorted(actual)!r}")
    total = 2 * len(table)
    print(f"{total - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


main()
