"""The shell completions: the bash one sourced into a real bash and asked for
its candidates, and all three held against the binary's own help screens, so
that a subcommand or flag added to the command line cannot be forgotten in
them."""

import os
import re
import subprocess
import sys
import tempfile

from harness import command

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COMPLETIONS = os.path.join(ROOT, "completions")

# Sources the completion, looks up the function it registered for varsmith and
# calls it the way bash does on Tab: words in COMP_WORDS, the cursor on the last.
BASH_QUERY = r"""
source "$1"; shift
spec=$(complete -p varsmith) || { echo "varsmith has no completion" >&2; exit 3; }
[[ $spec == *" -F "* ]] || { echo "not a function completion: $spec" >&2; exit 3; }
fn=${spec#* -F }; fn=${fn%% *}
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" varsmith "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\0' "${COMPREPLY[@]}"
"""

FILES = ["a.env", "b.env", "schema.yaml", "-dash.env", "sub/inner.env"]
ROOT_FLAGS = ["-h", "--help", "-V", "--version"]

# (name, words up to and including the one being completed, candidates, sorted?)
# Paths come in directory order, so they are compared sorted; word lists keep
# their order.
BASH_CASES = [
    ("subcommands after 'varsmith '", ["varsmith", ""], ["check", "diff", "format", "help"], False),
    ("subcommand prefix", ["varsmith", "d"], ["diff"], False),
    ("root flags", ["varsmith", "-"], ROOT_FLAGS, False),
    ("diff long flags", ["varsmith", "diff", "--"], ["--redact", "--help", "--version"], False),
    ("format long flags", ["varsmith", "format", "--"], ["--in-place", "--help", "--version"], False),
    ("check long flags", ["varsmith", "check", "--"], ["--help", "--version"], False),
    ("diff flags with short forms", ["varsmith", "diff", "-"],
     ["--redact", "-h", "--help", "-V", "--version"], False),
    ("a flag given once is not offered again", ["varsmith", "diff", "--redact", "a.env", "--"],
     ["--help", "--version"], False),
    ("paths for diff", ["varsmith", "diff", ""], ["-dash.env", "a.env", "b.env", "schema.yaml", "sub"],
     True),
    ("path prefix", ["varsmith", "check", "s"], ["schema.yaml", "sub"], True),
    ("second path of check", ["varsmith", "check", "schema.yaml", "a"], ["a.env"], True),
    ("paths after a flag", ["varsmith", "format", "--in-place", "b"], ["b.env"], True),
    ("inside a directory", ["varsmith", "format", "sub/"], ["sub/inner.env"], True),
    ("nothing once format has its path", ["varsmith", "format", "a.env", ""], [], False),
    ("nothing once check has both paths", ["varsmith", "check", "schema.yaml", "a.env", ""], [], False),
    ("help completes subcommand names", ["varsmith", "help", ""], ["check", "diff", "format"], False),
    ("help takes one name", ["varsmith", "help", "check", ""], [], False),
    ("nothing after a help flag", ["varsmith", "diff", "--help", ""], [], False),
    ("nothing after a version flag", ["varsmith", "-V", ""], [], False),
    ("after -- a dash word is a path", ["varsmith", "format", "--", "-"], ["-dash.env"], True),
    ("unknown subcommand", ["varsmith", "nope", ""], [], False),
]


def bash_candidates(words, cwd):
    proc = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", BASH_QUERY, "bash",
         os.path.join(COMPLETIONS, "varsmith.bash"), *words],
        cwd=cwd, capture_output=True, timeout=30)
    if proc.returncode != 0 or proc.stderr:
        raise RuntimeError(f"bash exited {proc.returncode}: {proc.stderr.decode()!r}")
    return [c.decode() for c in proc.stdout.split(b"\0") if c]


def help_text(binary, *args):
    executable, argv, extra = command(binary, args)
    proc = subprocess.run(argv, executable=executable, env=dict(os.environ, **extra),
                          capture_output=True, timeout=30)
    if proc.returncode != 0:
        raise RuntimeError(f"varsmith {' '.join(args)} exited {proc.returncode}")
    return proc.stdout.decode()


def section(text, heading):
    """The entry lines of one section of a short help screen."""
    lines = text.split("\n")
    start = lines.index(heading + ":") + 1
    entries = []
    for line in lines[start:]:
        if not line.startswith("  "):
            break
        entries.append(line)
    return entries


def commands_of(root_help):
    """Subcommand name -> short description, in help order."""
    return dict(re.match(r"  (\S+)\s+(.*)$", line).groups() for line in section(root_help, "Commands"))


def flags_of(help_screen):
    """Every flag spelling of the Options section, in help order."""
    flags = []
    for line in section(help_screen, "Options"):
        names = re.match(r"\s+(-[\w-]+(?:, -[\w-]+)?)", line).group(1)
        flags += names.split(", ")
    return flags


def takes_paths(help_screen):
    return "\nArguments:\n" in help_screen


def fish_contexts(path):
    """Parses completions/varsmith.fish into context -> names, flags, files;
    the context is "" before a subcommand, else the subcommand's name."""
    contexts = {}
    for line in open(path, encoding="utf-8"):
        if not line.startswith("complete -c varsmith"):
            continue
        condition = re.search(r'-n "([^"]*)"', line)
        if condition is None:
            continue  # the line that turns off paths everywhere
        context = re.match(r"__varsmith_(?:at|wants_path) (''|[\w-]+)", condition.group(1)).group(1)
        context = context.strip("'")
        entry = contexts.setdefault(context, {"names": [], "flags": [], "files": False})
        names = re.search(r" -a (\S+)", line)
        if names:
            entry["names"].append(names.group(1))
        short = re.search(r" -s (\S)", line)
        if short:
            entry["flags"].append("-" + short.group(1))
        long = re.search(r" -l (\S+)", line)
        if long:
            entry["flags"].append("--" + long.group(1))
        if re.search(r" -F\b", line):
            entry["files"] = True
    return contexts


def fish_descriptions(path):
    """Subcommand name -> description as the root context offers it."""
    found = {}
    for line in open(path, encoding="utf-8"):
        match = re.match(r"""complete -c varsmith -n "__varsmith_at ''" -a (\S+) -d '([^']*)'$""",
                         line.rstrip("\n"))
        if match:
            found[match.group(1)] = match.group(2)
    return found


def zsh_contexts(path):
    """Parses completions/_varsmith into context -> names, flags, files."""
    text = open(path, encoding="utf-8").read()
    builtin = re.search(r"builtin_flags=\((.*?)\n  \)", text, re.S).group(1)
    builtin_flags = []
    for short, long in re.findall(r"\{(-\w),(--[\w-]+)\}", builtin):
        builtin_flags += [short, long]
    names = re.findall(r"^\s+'(\w+):[^']*'$", text, re.M)
    names += re.findall(r"commands\+=\('(\w+):", text)
    contexts = {"": {"names": sorted(names), "flags": builtin_flags, "files": False}}
    # The branches of the case on the subcommand's name.
    for name, body in re.findall(r"^ {8}(\w+)\)\n(.*?);;", text, re.M | re.S):
        flags = list(builtin_flags) if "$builtin_flags" in body else []
        flags += re.findall(r"'(--[\w-]+)\[", body)
        contexts[name] = {"names": [], "flags": flags, "files": "_files" in body}
    return contexts


def consistency_cases(binary):
    root_help = help_text(binary, "-h")
    commands = commands_of(root_help)
    screens = {name: help_text(binary, name, "-h") for name in commands if name != "help"}
    cases = []

    def case(name, expected, actual):
        cases.append((name, expected, actual))

    with tempfile.TemporaryDirectory() as empty:
        case("bash offers the subcommands of the help screen", list(commands),
             bash_candidates(["varsmith", ""], empty))
        case("bash offers the root flags of the help screen", flags_of(root_help),
             bash_candidates(["varsmith", "-"], empty))
        for name, screen in screens.items():
            case(f"bash offers the flags of '{name} -h'", flags_of(screen),
                 bash_candidates(["varsmith", name, "-"], empty))

    for shell, contexts in (("fish", fish_contexts(os.path.join(COMPLETIONS, "varsmith.fish"))),
                            ("zsh", zsh_contexts(os.path.join(COMPLETIONS, "_varsmith")))):
        root = contexts.get("", {"names": [], "flags": []})
        case(f"{shell} offers the subcommands", sorted(commands), sorted(root["names"]))
        case(f"{shell} offers the root flags", sorted(flags_of(root_help)), sorted(root["flags"]))
        case(f"{shell} completes every subcommand", sorted(commands), sorted(contexts.keys() - {""}))
        for name, screen in screens.items():
            entry = contexts.get(name, {"names": [], "flags": [], "files": False})
            case(f"{shell} offers the flags of '{name} -h'", sorted(flags_of(screen)),
                 sorted(entry["flags"]))
            case(f"{shell} offers paths to {name} exactly when it takes them", takes_paths(screen),
                 entry["files"])
        help_names = contexts.get("help", {"names": []})["names"]
        if shell == "fish":
            case("fish: help completes the subcommand names", sorted(screens), sorted(help_names))
    case("fish describes the subcommands as the help screen does", commands,
         fish_descriptions(os.path.join(COMPLETIONS, "varsmith.fish")))
    return cases


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = 0
    total = 0
    with tempfile.TemporaryDirectory(prefix="varsmith-completion-") as cwd:
        for name in FILES:
            path = os.path.join(cwd, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        for name, words, expected, unordered in BASH_CASES:
            total += 1
            try:
                actual = bash_candidates(words, cwd)
            except RuntimeError as e:
                actual = [f"<{e}>"]
            if unordered:
                actual, expected = sorted(actual), sorted(expected)
            if actual != expected:
                failures += 1
                print(f"FAIL bash: {name}\n  words    {words!r}\n  expected {expected!r}\n"
                      f"  actual   {actual!r}")
    for name, expected, actual in consistency_cases(binary):
        total += 1
        if expected != actual:
            failures += 1
            print(f"FAIL {name}\n  expected {expected!r}\n  actual   {actual!r}")
    print(f"{total - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


main()
