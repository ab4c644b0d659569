"""End-to-end cases of the command line: help screens, version lines, argument
errors with their tips, streams, exit statuses and colour."""

import errno

from harness import Case, os_error, run

ROOT_HELP = """\
Precise tools for .env files

Usage: varsmith <COMMAND>

Commands:
  check   Validate a .env file against a YAML schema
  diff    Show semantic differences between two .env files
  format  Normalize and format a .env file
  help    Print this message or the help of the given subcommand(s)

Options:
  -h, --help     Print help
  -V, --version  Print version
"""

CHECK_SHORT = """\
Validate a .env file against a YAML schema

Usage: varsmith check <SCHEMA> <ENVFILE>

Arguments:
  <SCHEMA>   Path to the YAML schema file
  <ENVFILE>  Path to the .env file to validate

Options:
  -h, --help     Print help (see more with '--help')
  -V, --version  Print version
"""

CHECK_LONG = """\
Validate a .env file against a YAML schema

The schema file defines expected keys and their types. Supported types: string, int, bool

Usage: varsmith check <SCHEMA> <ENVFILE>

Arguments:
  <SCHEMA>
          Path to the YAML schema file

  <ENVFILE>
          Path to the .env file to validate

Options:
  -h, --help
          Print help (see a summary with '-h')

  -V, --version
          Print version
"""

DIFF_SHORT = """\
Show semantic differences between two .env files

Usage: varsmith diff [OPTIONS] <FILE1> <FILE2>

Arguments:
  <FILE1>  Path to the first .env file
  <FILE2>  Path to the second .env file

Options:
      --redact   Hide values in output (show only key names)
  -h, --help     Print help (see more with '--help')
  -V, --version  Print version
"""

DIFF_LONG = """\
Show semantic differences between two .env files

Output shows added (+), removed (-), and changed (~) keys. Results are sorted alphabetically by key name.

Usage: varsmith diff [OPTIONS] <FILE1> <FILE2>

Arguments:
  <FILE1>
          Path to the first .env file

  <FILE2>
          Path to the second .env file

Options:
      --redact
          Hide values in output (show only key names)

  -h, --help
          Print help (see a summary with '-h')

  -V, --version
          Print version
"""

FORMAT_SHORT = """\
Normalize and format a .env file

Usage: varsmith format [OPTIONS] <FILE>

Arguments:
  <FILE>  Path to the .env file to format

Options:
      --in-place  Modify the file in place instead of printing to stdout
  -h, --help      Print help (see more with '--help')
  -V, --version   Print version
"""

FORMAT_LONG = """\
Normalize and format a .env file

Applies consistent formatting: trims whitespace, uppercases keys, normalizes to KEY=VALUE format, \
and sorts alphabetically. Comments are preserved.

Usage: varsmith format [OPTIONS] <FILE>

Arguments:
  <FILE>
          Path to the .env file to format

Options:
      --in-place
          Modify the file in place instead of printing to stdout

  -h, --help
          Print help (see a summary with '-h')

  -V, --version
          Print version
"""

HELP_HELP = """\
Print this message or the help of the given subcommand(s)

Usage: varsmith help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
"""

ROOT_USAGE = "varsmith <COMMAND>"
CHECK_USAGE = "varsmith check <SCHEMA> <ENVFILE>"
DIFF_USAGE = "varsmith diff [OPTIONS] <FILE1> <FILE2>"
FORMAT_USAGE = "varsmith format [OPTIONS] <FILE>"


def error(message, usage, *tips):
    """The whole text of an argument error."""
    tip_lines = "".join(f"  tip: {tip}\n" for tip in tips)
    return (f"error: {message}\n\n" + (tip_lines + "\n" if tips else "")
            + f"Usage: {usage}\n\nFor more information, try '--help'.\n")


def shown(name, args, stdout, **kw):
    return Case(name, args, stdout=stdout, **kw)


def fails(name, args, message, usage, *tips, **kw):
    return Case(name, args, stderr=error(message, usage, *tips), status=2, **kw)


HELP_CASES = [
    Case("no arguments: root help on stderr", [], stderr=ROOT_HELP, status=2),
    Case("only the separator asks for nothing either", ["--"], stderr=ROOT_HELP, status=2),
    shown("root -h", ["-h"], ROOT_HELP),
    shown("root --help", ["--help"], ROOT_HELP),
    shown("help alone", ["help"], ROOT_HELP),
    shown("check -h", ["check", "-h"], CHECK_SHORT),
    shown("check --help", ["check", "--help"], CHECK_LONG),
    shown("help check", ["help", "check"], CHECK_LONG),
    shown("diff -h", ["diff", "-h"], DIFF_SHORT),
    shown("diff --help", ["diff", "--help"], DIFF_LONG),
    shown("help diff", ["help", "diff"], DIFF_LONG),
    shown("format -h", ["format", "-h"], FORMAT_SHORT),
    shown("format --help", ["format", "--help"], FORMAT_LONG),
    shown("help format", ["help", "format"], FORMAT_LONG),
    shown("help help", ["help", "help"], HELP_HELP),
    # A help or version flag ends parsing where it stands.
    shown("help after one positional", ["check", "a.yaml", "--help"], CHECK_LONG),
    shown("help before surplus and unknown words", ["diff", "-h", "x", "y", "z", "--bogus"],
          DIFF_SHORT),
    shown("help wins over a repeated flag after it", ["diff", "--redact", "-h", "--redact"],
          DIFF_SHORT),
    shown("root -h before a subcommand", ["-h", "check"], ROOT_HELP),
    shown("version", ["--version"], "varsmith 0.1.2\n"),
    shown("version short", ["-V"], "varsmith 0.1.2\n"),
    shown("check -V", ["check", "-V"], "varsmith-check 0.1.2\n"),
    shown("diff --version after its paths", ["diff", "a", "b", "--version"],
          "varsmith-diff 0.1.2\n"),
    shown("format -V without its path", ["format", "-V"], "varsmith-format 0.1.2\n"),
    shown("root -V before a subcommand", ["-V", "format"], "varsmith 0.1.2\n"),
]

PROGRAM_NAME_CASES = [
    Case("usage lines take the last component of argv[0]", [], argv0="/opt/tools/envy",
         stderr=ROOT_HELP.replace("Usage: varsmith", "Usage: envy"), status=2),
    shown("subcommand usage under another name", ["format", "-h"],
          FORMAT_SHORT.replace("Usage: varsmith", "Usage: envy"), argv0="envy"),
    fails("errors use the name too", ["diff", "a"],
          "the following required arguments were not provided:\n  <FILE2>",
          DIFF_USAGE.replace("varsmith", "envy"), argv0="./bin/envy"),
    shown("version lines do not follow argv[0]", ["check", "--version"],
          "varsmith-check 0.1.2\n", argv0="envy"),
    shown("argv[0] that is not UTF-8 falls back to varsmith", ["-h"], ROOT_HELP,
          argv0=b"/tmp/\xffenvy"),
]

ERROR_CASES = [
    fails("unrecognized subcommand with one similar name", ["chek"],
          "unrecognized subcommand 'chek'", ROOT_USAGE,
          "a similar subcommand exists: 'check'"),
    fails("unrecognized subcommand, several similar names, least similar first", ["hec"],
          "unrecognized subcommand 'hec'", ROOT_USAGE,
          "some similar subcommands exist: 'help', 'check'"),
    fails("unrecognized subcommand resembling nothing", ["xyz", "a", "b"],
          "unrecognized subcommand 'xyz'", ROOT_USAGE),
    fails("subcommand names are never abbreviated", ["form", "a.env"],
          "unrecognized subcommand 'form'", ROOT_USAGE,
          "a similar subcommand exists: 'format'"),
    fails("subcommand names are case-sensitive", ["Check", "a", "b"],
          "unrecognized subcommand 'Check'", ROOT_USAGE,
          "a similar subcommand exists: 'check'"),
    fails("an empty first word is no subcommand", [""], "unrecognized subcommand ''", ROOT_USAGE),
    fails("a word that is not UTF-8 is shown with a replacement character", [b"\xffdiff"],
          "unrecognized subcommand '\ufffddiff'", ROOT_USAGE,
          "a similar subcommand exists: 'diff'"),
    fails("an invalid word before a help flag is still reported", ["chek", "--help"],
          "unrecognized subcommand 'chek'", ROOT_USAGE,
          "a similar subcommand exists: 'check'"),
    fails("help with an unknown name", ["help", "chek"],
          "unrecognized subcommand 'chek'", ROOT_USAGE,
          "a similar subcommand exists: 'check'"),
    fails("help with a name below a subcommand", ["help", "check", "diff"],
          "unrecognized subcommand 'diff'", CHECK_USAGE),
    fails("check with only the schema", ["check", "s.yaml"],
          "the following required arguments were not provided:\n  <ENVFILE>", CHECK_USAGE),
    fails("check with no path", ["check"],
          "the following required arguments were not provided:\n  <SCHEMA>\n  <ENVFILE>",
          CHECK_USAGE),
    fails("format with only its flag", ["format", "--in-place"],
          "the following required arguments were not provided:\n  <FILE>", FORMAT_USAGE),
    fails("a surplus positional value", ["diff", "a", "b", "c"],
          "unexpected argument 'c' found", DIFF_USAGE),
    fails("a surplus value after the separator", ["format", "--", "a", "-b"],
          "unexpected argument '-b' found", FORMAT_USAGE),
    fails("abbreviated long flag", ["diff", "--red", "a", "b"],
          "unexpected argument '--red' found", DIFF_USAGE,
          "a similar argument exists: '--redact'"),
    fails("misspelt built-in flag", ["check", "--hepl"],
          "unexpected argument '--hepl' found", CHECK_USAGE,
          "a similar argument exists: '--help'"),
    fails("the flag of another subcommand", ["format", "f", "--redact"],
          "unexpected argument '--redact' found", FORMAT_USAGE),
    fails("unknown long flag while a positional is free", ["diff", "a", "--nothing", "b"],
          "unexpected argument '--nothing' found", DIFF_USAGE,
          "to pass '--nothing' as a value, use '-- --nothing'"),
    fails("unknown short flag while a positional is free", ["diff", "-x", "a", "b"],
          "unexpected argument '-x' found", DIFF_USAGE,
          "to pass '-x' as a value, use '-- -x'"),
    fails("unknown short flag with every positional taken", ["diff", "a", "b", "-x"],
          "unexpected argument '-x' found", DIFF_USAGE),
    fails("short flags are not clustered", ["diff", "-hV"],
          "unexpected argument '-hV' found", DIFF_USAGE,
          "to pass '-hV' as a value, use '-- -hV'"),
    fails("unknown flag on the root", ["--bogus", "check"],
          "unexpected argument '--bogus' found", ROOT_USAGE),
    fails("misspelt built-in flag on the root", ["--versoin"],
          "unexpected argument '--versoin' found", ROOT_USAGE,
          "a similar argument exists: '--version'"),
    fails("a subcommand's flag before the subcommand", ["--redact", "diff", "a", "b"],
          "unexpected argument '--redact' found", ROOT_USAGE, "'diff --redact' exists"),
    fails("a similar subcommand flag before a later subcommand", ["--in-plac", "x", "format"],
          "unexpected argument '--in-plac' found", ROOT_USAGE, "'format --in-place' exists"),
    fails("a subcommand after the separator on the root", ["--", "check", "a", "b"],
          "unexpected argument 'check' found", ROOT_USAGE,
          "subcommand 'check' exists; to use it, remove the '--' before it"),
    fails("any other word after the separator on the root", ["--", "chek"],
          "unexpected argument 'chek' found", ROOT_USAGE),
    fails("an unknown flag before a help flag is still reported", ["diff", "--bogus", "--help"],
          "unexpected argument '--bogus' found", DIFF_USAGE,
          "to pass '--bogus' as a value, use '-- --bogus'"),
    fails("a flag given twice", ["diff", "--redact", "a", "b", "--redact"],
          "the argument '--redact' cannot be used multiple times", DIFF_USAGE),
    fails("a value attached to a flag", ["diff", "--redact=yes", "a", "b"],
          "unexpected value 'yes' for '--redact' found; no more were expected", DIFF_USAGE),
    fails("an empty value attached to a flag", ["format", "f", "--in-place="],
          "unexpected value '' for '--in-place' found; no more were expected", FORMAT_USAGE),
    fails("a value attached to the help flag", ["check", "--help=all"],
          "unexpected value 'all' for '--help' found; no more were expected", CHECK_USAGE),
    fails("an empty first path", ["check", "", "a.env"],
          "a value is required for '<SCHEMA>' but none was supplied", CHECK_USAGE),
    fails("an empty second path", ["diff", "a.env", ""],
          "a value is required for '<FILE2>' but none was supplied", DIFF_USAGE),
    fails("an empty path after the separator", ["format", "--", ""],
          "a value is required for '<FILE>' but none was supplied", FORMAT_USAGE),
]

SAME = {"a.env": "A=1\n", "b.env": "A=1\n"}

PARSING_CASES = [
    Case("flags before the positionals", ["diff", "--redact", "a.env", "b.env"], files=SAME,
         stdout="Files are identical\n"),
    Case("flags between the positionals", ["diff", "a.env", "--redact", "b.env"],
         files={"a.env": "A=1\n", "b.env": "A=2\n"}, stdout="~ A\n\n1 difference(s) found\n"),
    Case("a value beginning with '-' after the separator", ["diff", "--", "-a.env", "b.env"],
         files={"-a.env": "A=1\n", "b.env": "A=1\n"}, stdout="Files are identical\n"),
    Case("flags stay flags before the separator", ["diff", "--redact", "--", "-a.env", "--redact"],
         files={"-a.env": "A=1\n", "--redact": "B=1\n"},
         stdout="- A\n+ B\n\n2 difference(s) found\n"),
    Case("a lone '-' is a value", ["diff", "-", "b.env"],
         files={"-": "A=1\n", "b.env": "A=1\n"}, stdout="Files are identical\n"),
    Case("paths that are not UTF-8 reach the file system unchanged",
         ["diff", b"\xff.env", "b.env"], files={"\udcff.env": "A=1\n", "b.env": "A=1\n"},
         stdout="Files are identical\n"),
]

# Colour: the ANSI styles of the parser's texts.
R = "\x1b[0m"


def bold(t): return f"\x1b[1m{t}{R}"
def heading(t): return f"\x1b[1m\x1b[4m{t}{R}"
def red(t): return f"\x1b[1m\x1b[31m{t}{R}"
def green(t): return f"\x1b[32m{t}{R}"
def yellow(t): return f"\x1b[1m\x1b[33m{t}{R}"


CLOSING = f"For more information, try '{bold('--help')}'.\n"

CHEK_COLOURED = (
    f"{red('error:')} unrecognized subcommand '{yellow('chek')}'\n\n"
    f"  {green('tip:')} a similar subcommand exists: '{green('check')}'\n\n"
    f"{heading('Usage:')} {bold('varsmith')} <COMMAND>\n\n" + CLOSING)
CHEK_PLAIN = error("unrecognized subcommand 'chek'", ROOT_USAGE,
                   "a similar subcommand exists: 'check'")

DIFF_SHORT_COLOURED = (
    "Show semantic differences between two .env files\n\n"
    f"{heading('Usage:')} {bold('varsmith diff')} [OPTIONS] <FILE1> <FILE2>\n\n"
    f"{heading('Arguments:')}\n"
    "  <FILE1>  Path to the first .env file\n"
    "  <FILE2>  Path to the second .env file\n\n"
    f"{heading('Options:')}\n"
    f"      {bold('--redact')}   Hide values in output (show only key names)\n"
    f"  {bold('-h')}, {bold('--help')}     Print help (see more with '--help')\n"
    f"  {bold('-V')}, {bold('--version')}  Print version\n")

ROOT_HELP_COLOURED = (
    "Precise tools for .env files\n\n"
    f"{heading('Usage:')} {bold('varsmith')} <COMMAND>\n\n"
    f"{heading('Commands:')}\n"
    f"  {bold('check')}   Validate a .env file against a YAML schema\n"
    f"  {bold('diff')}    Show semantic differences between two .env files\n"
    f"  {bold('format')}  Normalize and format a .env file\n"
    f"  {bold('help')}    Print this message or the help of the given subcommand(s)\n\n"
    f"{heading('Options:')}\n"
    f"  {bold('-h')}, {bold('--help')}     Print help\n"
    f"  {bold('-V')}, {bold('--version')}  Print version\n")

CHECK_LONG_COLOURED = (
    "Validate a .env file against a YAML schema\n\n"
    "The schema file defines expected keys and their types. Supported types: string, int, bool\n\n"
    f"{heading('Usage:')} {bold('varsmith check')} <SCHEMA> <ENVFILE>\n\n"
    f"{heading('Arguments:')}\n"
    "  <SCHEMA>\n          Path to the YAML schema file\n\n"
    "  <ENVFILE>\n          Path to the .env file to validate\n\n"
    f"{heading('Options:')}\n"
    f"  {bold('-h')}, {bold('--help')}\n          Print help (see a summary with '-h')\n\n"
    f"  {bold('-V')}, {bold('--version')}\n          Print version\n")

FORCE = {"CLICOLOR_FORCE": "1"}


def coloured_error(name, args, message, usage, *tips):
    text = f"{red('error:')} {message}\n\n"
    text += "".join(f"  {green('tip:')} {tip}\n" for tip in tips) + ("\n" if tips else "")
    text += f"{heading('Usage:')} {usage}\n\n" + CLOSING
    return Case(name, args, stderr=text, status=2, env=FORCE)


COLOUR_CASES = [
    Case("stderr not a terminal: no colour even with CLICOLOR", ["chek"], stderr=CHEK_PLAIN,
         status=2, env={"CLICOLOR": "1"}),
    Case("CLICOLOR_FORCE colours an error on a pipe", ["chek"], stderr=CHEK_COLOURED, status=2,
         env=FORCE),
    Case("CLICOLOR_FORCE colours help on a pipe", ["diff", "-h"], stdout=DIFF_SHORT_COLOURED,
         env=FORCE),
    Case("CLICOLOR_FORCE colours the long help", ["help", "check"], stdout=CHECK_LONG_COLOURED,
         env=FORCE),
    Case("CLICOLOR_FORCE colours the root help shown for no arguments", [],
         stderr=ROOT_HELP_COLOURED, status=2, env=FORCE),
    Case("version lines carry no style", ["diff", "-V"], stdout="varsmith-diff 0.1.2\n",
         env=FORCE),
    Case("an empty CLICOLOR_FORCE does not force", ["chek"], stderr=CHEK_PLAIN, status=2,
         env={"CLICOLOR_FORCE": ""}),
    Case("NO_COLOR wins over CLICOLOR_FORCE", ["chek"], stderr=CHEK_PLAIN, status=2,
         env={"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}),
    Case("an empty NO_COLOR is ignored", ["chek"], stderr=CHEK_COLOURED, status=2,
         env={"NO_COLOR": "", "CLICOLOR_FORCE": "1"}),
    coloured_error("missing arguments are listed in green", ["check"],
                   f"the following required arguments were not provided:\n"
                   f"  {green('<SCHEMA>')}\n  {green('<ENVFILE>')}",
                   f"{bold('varsmith check')} <SCHEMA> <ENVFILE>"),
    coloured_error("the repeated flag is named in bold", ["diff", "--redact", "--redact"],
                   f"the argument '{bold('--redact')}' cannot be used multiple times",
                   f"{bold('varsmith diff')} [OPTIONS] <FILE1> <FILE2>"),
    coloured_error("an attached value in yellow, its flag in bold", ["format", "--in-place=1"],
                   f"unexpected value '{yellow('1')}' for '{bold('--in-place')}' found; "
                   "no more were expected",
                   f"{bold('varsmith format')} [OPTIONS] <FILE>"),
    coloured_error("an empty value names its argument in bold", ["format", ""],
                   f"a value is required for '{bold('<FILE>')}' but none was supplied",
                   f"{bold('varsmith format')} [OPTIONS] <FILE>"),
    coloured_error("the separator tip", ["format", "-x"],
                   f"unexpected argument '{yellow('-x')}' found",
                   f"{bold('varsmith format')} [OPTIONS] <FILE>",
                   f"to pass '{yellow('-x')}' as a value, use '{green('-- -x')}'"),
    coloured_error("similar flag and subcommand tips",
                   ["--redact", "diff"], f"unexpected argument '{yellow('--redact')}' found",
                   f"{bold('varsmith')} <COMMAND>", f"'{green('diff --redact')}' exists"),
    coloured_error("several similar subcommands", ["hec"],
                   f"unrecognized subcommand '{yellow('hec')}'", f"{bold('varsmith')} <COMMAND>",
                   f"some similar subcommands exist: '{green('help')}', '{green('check')}'"),
    coloured_error("the remove-separator tip", ["--", "diff"],
                   f"unexpected argument '{yellow('diff')}' found", f"{bold('varsmith')} <COMMAND>",
                   f"subcommand '{green('diff')}' exists; to use it, remove the "
                   f"'{bold('--')}' before it"),
    # Rules that need a terminal.
    Case("stderr a terminal: colour", ["chek"], stderr=CHEK_COLOURED, status=2,
         tty=("stderr",)),
    Case("stdout a terminal: coloured help", ["-h"], stdout=ROOT_HELP_COLOURED, tty=("stdout",)),
    Case("colour is decided per stream", ["chek"], stderr=CHEK_PLAIN, status=2, tty=("stdout",)),
    Case("terminal with CLICOLOR=0: no colour", ["chek"], stderr=CHEK_PLAIN, status=2,
         tty=("stderr",), env={"CLICOLOR": "0"}),
    Case("terminal with TERM=xterm: colour", ["chek"], stderr=CHEK_COLOURED, status=2,
         tty=("stderr",), env={"TERM": "xterm-256color"}),
    Case("dumb terminal: no colour", ["chek"], stderr=CHEK_PLAIN, status=2, tty=("stderr",),
         env={"TERM": "dumb"}),
    Case("dumb terminal with CLICOLOR set: colour", ["chek"], stderr=CHEK_COLOURED, status=2,
         tty=("stderr",), env={"TERM": "dumb", "CLICOLOR": "1"}),
    Case("dumb terminal under CI: colour", ["chek"], stderr=CHEK_COLOURED, status=2,
         tty=("stderr",), env={"TERM": "dumb", "CI": "true"}),
    # The program's own output never passes through the styled stream.
    Case("reports are never coloured", ["diff", "a.env", "b.env"],
         files={"a.env": "A=1\n", "b.env": ""}, stdout="- A=1\n\n1 difference(s) found\n",
         tty=("stdout",), env=FORCE),
    Case("the failure line is never coloured", ["diff", "nope.env", "b.env"],
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.ENOENT)}\n",
         status=2, tty=("stderr",), env=FORCE),
]

CASES = HELP_CASES + PROGRAM_NAME_CASES + ERROR_CASES + PARSING_CASES + COLOUR_CASES

if __name__ == "__main__":
    run(CASES)
