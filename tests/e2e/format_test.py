"""End-to-end cases of `varsmith format`, printed and rewritten in place."""

import atexit
import errno
import os
import shutil
import stat
import tempfile

from harness import Case, listing, os_error, run


def fmt(name, content, stdout):
    return Case(name, ["format", "a.env"], files={"a.env": content}, stdout=stdout,
                after={"a.env": content})


def in_place(name, content, formatted, **kw):
    kw.setdefault("after", {"a.env": formatted})
    return Case(name, ["format", "--in-place", "a.env"], files={"a.env": content},
                stdout="Formatted: a.env\n", **kw)


def all_of(*checks):
    def check(cwd):
        for c in checks:
            problem = c(cwd)
            if problem:
                return problem
        return None
    return check


# A file larger than the size limit below, formatted and not.
MANY = "".join(f"KEY_{i:04}=value {i}\n" for i in range(1000))
MANY_UNSORTED = "".join(f"key_{i:04}=value {i}\n" for i in reversed(range(1000)))
LIMIT = 4096
# Over 8 MB, for the order of work on large files too.
LARGE = "".join(f"key_{i:07}=value {i}\n" for i in reversed(range(450_000)))
assert len(LARGE) > 8 << 20

# stdout of a run goes here when it must be a regular file under the size limit.
_OUT_DIR = tempfile.mkdtemp(prefix="varsmith-e2e-out-")
atexit.register(shutil.rmtree, _OUT_DIR, ignore_errors=True)
STDOUT_FILE = os.path.join(_OUT_DIR, "stdout")


def stdout_file_holds(expected):
    def check(_cwd):
        with open(STDOUT_FILE, "rb") as f:
            actual = f.read()
        return None if actual == expected.encode() else f"stdout file holds {actual[-40:]!r}..."
    return check


def chmod(name, mode):
    return lambda cwd: os.chmod(os.path.join(cwd, name), mode)


def all_steps(*steps):
    def setup(cwd):
        for step in steps:
            step(cwd)
    return setup


def mode_is(name, mode):
    def check(cwd):
        actual = stat.S_IMODE(os.stat(os.path.join(cwd, name)).st_mode)
        return None if actual == mode else f"{name}: mode {actual:o}, expected {mode:o}"
    return check


def owner_setup(cwd):
    # Only root may hand a file to someone else; for others this case shows
    # that the owner stays theirs, which the unprivileged case below shows
    # when the suite is root.
    if os.geteuid() == 0:
        os.chown(os.path.join(cwd, "a.env"), 65534, 65534)


def owner_kept(cwd):
    # As root, both cases end with nobody's file: handed over by owner_setup,
    # or by the harness for the run as nobody.
    expected = (65534, 65534) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
    info = os.stat(os.path.join(cwd, "a.env"))
    actual = (info.st_uid, info.st_gid)
    return None if actual == expected else f"owner {actual}, expected {expected}"


def symlink_setup(cwd):
    os.symlink("real/target.env", os.path.join(cwd, "link.env"))


def symlink_kept(cwd):
    link = os.path.join(cwd, "link.env")
    if not os.path.islink(link) or os.readlink(link) != "real/target.env":
        return "link.env is no longer the same symlink"
    names = sorted(os.listdir(os.path.join(cwd, "real")))
    return None if names == ["target.env"] else f"real/ holds {names}"


def hardlink_setup(cwd):
    os.link(os.path.join(cwd, "a.env"), os.path.join(cwd, "b.env"))


def hardlink_kept(cwd):
    a, b = (os.stat(os.path.join(cwd, n)) for n in ("a.env", "b.env"))
    if a.st_ino != b.st_ino or a.st_nlink != 2:
        return "a.env and b.env are no longer one file"
    return None


_untouched = {}


def untouched_setup(cwd):
    path = os.path.join(cwd, "a.env")
    os.utime(path, (1_000_000_000, 1_000_000_000))
    info = os.stat(path)
    _untouched[cwd] = (info.st_ino, info.st_mtime_ns)


def untouched(cwd):
    info = os.stat(os.path.join(cwd, "a.env"))
    if (info.st_ino, info.st_mtime_ns) != _untouched.pop(cwd):
        return "the already formatted file was rewritten"
    return None


def non_utf8_setup(cwd):
    with open(os.path.join(os.fsencode(cwd), b"\xff.env"), "wb") as f:
        f.write(b"b=1\na=2\n")


def non_utf8_rewritten(cwd):
    with open(os.path.join(os.fsencode(cwd), b"\xff.env"), "rb") as f:
        content = f.read()
    return None if content == b"A=2\nB=1\n" else f"file holds {content!r}"


POSIX_MODES = "POSIX permission bits, which Windows does not have"
PARSE_ERROR = "error: failed to parse env file: invalid line format at line 2: oops\n"
TOO_LARGE = f"error: failed to write file: {os_error(errno.EFBIG)}\n"

CASES = [
    # The text itself, printed; the file is never touched without --in-place.
    fmt("empty file prints nothing", "", ""),
    fmt("pairs sorted by key", "b=2\na=1\n", "A=1\nB=2\n"),
    fmt("spaces around key, equals sign and value", "  key  =  value  \n", "KEY=value\n"),
    fmt("duplicates and case variants stay, in file order", "api_key=1\nAPI_KEY=2\n",
        "API_KEY=1\nAPI_KEY=2\n"),
    fmt("full Unicode upper case, sorted after upper-casing",
        "st=3\nstra\u00dfe=1\n\u043a\u043b\u044e\u0447=2\nsr=4\n",
        "SR=4\nST=3\nSTRASSE=1\n\u041a\u041b\u042e\u0427=2\n"),
    fmt("no locale rule: i becomes I", "i=1\n\u0131=2\n", "I=1\nI=2\n"),
    fmt("an upper case longer than the key", "\u0390\u0390=1", "\u0399\u0308\u0301" * 2 + "=1\n"),
    fmt("keys without an upper case stay", "\u65e5\u672c=1\nA_1=2\n", "A_1=2\n\u65e5\u672c=1\n"),
    fmt("byte order of upper-cased keys", "a_=1\na1=2\nA_B=3\nAB=4\n",
        "A1=2\nAB=4\nA_=1\nA_B=3\n"),
    fmt("quotes removed, whitespace inside them trimmed",
        'A="hello world"\nB=" x "\nC=""x""\nD="\u00a0y\u00a0"\nE=\'z\'\n',
        'A=hello world\nB=x\nC="x"\nD=y\nE=z\n'),
    fmt("comment indentation and trailing spaces kept, whitespace lines emptied",
        "   # note  \n \t \nA=1\n", "   # note  \n\nA=1\n"),
    fmt("carriage returns and line feeds become line feeds", "b=1\r\n# c\r\na=2\r\n",
        "# c\nA=2\nB=1\n"),
    fmt("header stays on top, other comments travel with the pair below",
        "# db\ndb_host=x\n# api\napi_key=y\n", "# db\n# api\nAPI_KEY=y\nDB_HOST=x\n"),
    fmt("a blank line belongs to the pair below it", "z=1\n\na=2\n", "\nA=2\nZ=1\n"),
    fmt("lines after the last pair stay at the bottom", "b=1\na=2\n# end\n", "A=2\nB=1\n# end\n"),
    fmt("groups move whole; header and trailing lines stay",
        "# top\n\nc=3\n# b1\n\n# b2\nb=2\n# a\na=1\n\n# bottom",
        "# top\n\n# a\nA=1\n# b1\n\n# b2\nB=2\nC=3\n\n# bottom\n"),
    fmt("comments and blanks only: same order, final line feed added", "# a\n  \n\n# b",
        "# a\n\n\n# b\n"),
    fmt("a last pair without a line feed gets one", "a=1", "A=1\n"),
    fmt("a number sign after the equals sign is value", "a=1 # not a comment\n",
        "A=1 # not a comment\n"),
    fmt("a large unsorted file", MANY_UNSORTED, MANY),
    Case("a parse failure prints nothing", ["format", "a.env"], files={"a.env": "A=1\noops\n"},
         stderr=PARSE_ERROR, status=2),
    Case("a missing file", ["format", "nope.env"],
         stderr="error: failed to parse env file: failed to read file: "
                f"{os_error(errno.ENOENT)}\n", status=2),
    Case("not UTF-8", ["format", "--in-place", "a.env"], files={"a.env": b"A=\xff\n"},
         stderr="error: failed to parse env file: failed to read file: "
                "stream did not contain valid UTF-8\n", status=2, after={"a.env": b"A=\xff\n"}),

    # Rewriting in place.
    in_place("in place: rewritten, confirmation printed", "b=2\na=1\n", "A=1\nB=2\n",
             check=listing("a.env")),
    in_place("in place: an empty file stays empty", "", "", check=listing("a.env")),
    Case("in place: the path is shown as given", ["format", "--in-place", "./sub/../sub/a.env"],
         files={"sub/a.env": "b=1\na=2\n"}, stdout="Formatted: ./sub/../sub/a.env\n",
         after={"sub/a.env": "A=2\nB=1\n"}),
    Case("in place: a path that is not UTF-8 is shown with U+FFFD",
         ["format", "--in-place", b"\xff.env"], setup=non_utf8_setup,
         stdout="Formatted: \ufffd.env\n", check=non_utf8_rewritten),
    Case("in place: a parse failure leaves the file untouched", ["format", "--in-place", "a.env"],
         files={"a.env": "b=1\noops\n"}, stderr=PARSE_ERROR, status=2,
         after={"a.env": "b=1\noops\n"}, check=listing("a.env")),
    *[Case(f"in place: a failure at line {line} of a large file leaves it untouched",
           ["format", "--in-place", "a.env"], files={"a.env": content}, status=2,
           stderr=f"error: failed to parse env file: invalid line format at line {line}: oops\n",
           after={"a.env": content}, check=listing("a.env"))
      for content, line in (("oops\n" + LARGE, 1), (LARGE + "oops\n", 450_001))],
    Case("a failure at the last line of a large file prints nothing", ["format", "a.env"],
         files={"a.env": LARGE + "oops\n"}, status=2,
         stderr="error: failed to parse env file: invalid line format at line 450001: oops\n"),
    in_place("in place: an already formatted file is not rewritten", "A=1\nB=2\n", "A=1\nB=2\n",
             setup=untouched_setup, check=untouched),
    in_place("in place: permission bits kept", "b=1\na=2\n", "A=2\nB=1\n",
             setup=chmod("a.env", 0o640), check=all_of(mode_is("a.env", 0o640), listing("a.env")),
             not_on_windows=POSIX_MODES),
    in_place("in place: wide and executable bits kept", "b=1\na=2\n", "A=2\nB=1\n",
             setup=chmod("a.env", 0o775), check=mode_is("a.env", 0o775), not_on_windows=POSIX_MODES),
    in_place("in place: owner and group kept", "b=1\na=2\n", "A=2\nB=1\n",
             setup=owner_setup, check=owner_kept,
             not_on_windows="POSIX owners and groups, which Windows does not have"),
    in_place("in place: owner and group kept when the owner itself rewrites", "b=1\na=2\n", "A=2\nB=1\n",
             check=owner_kept, unprivileged_user=True),
    Case("in place: a symlink stays a link and its target is rewritten",
         ["format", "--in-place", "link.env"], files={"real/target.env": "b=1\na=2\n"},
         setup=symlink_setup, stdout="Formatted: link.env\n",
         after={"real/target.env": "A=2\nB=1\n", "link.env": "A=2\nB=1\n"},
         check=symlink_kept,
         not_on_windows="a POSIX symlink, which Wine shows a Windows program as a plain file"),
    in_place("in place: both names of a hard link see the new text", "b=1\na=2\n", "A=2\nB=1\n",
             setup=hardlink_setup, after={"a.env": "A=2\nB=1\n", "b.env": "A=2\nB=1\n"},
             check=all_of(hardlink_kept, listing("a.env", "b.env"))),
    # Refused as the write would be, also when the text needs no change.
    *[Case(f"in place: a read-only file, {label}, is refused and kept",
           ["format", "--in-place", "a.env"], files={"a.env": text},
           setup=all_steps(chmod("a.env", 0o444), untouched_setup),
           stderr=f"error: failed to write file: {os_error(errno.EACCES)}\n", status=2,
           after={"a.env": text},
           check=all_of(untouched, mode_is("a.env", 0o444), listing("a.env")),
           unprivileged_user=True)
      for label, text in (("unformatted", "b=1\na=2\n"), ("already formatted", "A=2\nB=1\n"))],
    Case("in place: a file in a read-only directory is still rewritten",
         ["format", "--in-place", "d/a.env"], files={"d/a.env": "b=1\na=2\n"},
         setup=chmod("d", 0o555), stdout="Formatted: d/a.env\n", after={"d/a.env": "A=2\nB=1\n"},
         check=lambda cwd: listing("a.env")(os.path.join(cwd, "d")), unprivileged_user=True),

    # A write that fails halfway: the file keeps its content, nothing is left behind.
    Case("in place: a failed write keeps the file whole", ["format", "--in-place", "a.env"],
         files={"a.env": MANY_UNSORTED}, fsize_limit=LIMIT, stderr=TOO_LARGE, status=2,
         after={"a.env": MANY_UNSORTED}, check=listing("a.env")),
    Case("in place: a failed write over a hard link puts the old text back",
         ["format", "--in-place", "a.env"], files={"a.env": MANY_UNSORTED}, setup=hardlink_setup,
         fsize_limit=LIMIT, stderr=TOO_LARGE, status=2,
         after={"a.env": MANY_UNSORTED, "b.env": MANY_UNSORTED},
         check=all_of(hardlink_kept, listing("a.env", "b.env"))),
    # U+0390 upper-cases to three characters, so the text outgrows the file.
    Case("in place: a failed write that grew a hard-linked file cuts it back",
         ["format", "--in-place", "a.env"], files={"a.env": "\u0390\u0390=1"},
         setup=hardlink_setup, fsize_limit=10, stderr=TOO_LARGE, status=2,
         after={"a.env": "\u0390\u0390=1", "b.env": "\u0390\u0390=1"},
         check=listing("a.env", "b.env")),
    Case("stdout under a size limit ends in status 101", ["format", "a.env"],
         files={"a.env": MANY_UNSORTED}, fsize_limit=LIMIT, stdout_path=STDOUT_FILE,
         stderr=f"failed printing to stdout: {os_error(errno.EFBIG)}\n", status=101,
         after={"a.env": MANY_UNSORTED},
         check=stdout_file_holds(MANY[:LIMIT])),
]

if __name__ == "__main__":
    run(CASES)
