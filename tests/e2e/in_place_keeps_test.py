"""End-to-end cases of what `format --in-place` keeps of a file besides its
text: a mount that hands it over, a directory it may search but not read,
its extended attributes and ACL. And what it refuses however the text
stands: a file on a read-only mount. Nothing is ever left beside the file,
nor in /var/tmp."""

import errno
import os
import subprocess

from harness import ATTRIBUTE, NOBODY, WINDOWS, Case, attribute_problem, os_error, run

FORMATTED = "A=1\nB=2\n"
UNSORTED = "b=2\na=1\n"
READ_ONLY_FS = f"error: failed to write file: {os_error(errno.EROFS)}\n"
TEXTS = (("formatted", FORMATTED), ("unformatted", UNSORTED))
# Only root may set one, and only a process with CAP_SYS_ADMIN can give one
# to a new file: as any other user, the copy is refused.
SECURITY = ("security.varsmith", b"refused")


def listing(directory, *expected):
    """The directory holds exactly these names: nothing was made beside them."""
    def check(cwd):
        path = os.path.join(cwd, directory)
        mode = os.stat(path).st_mode
        os.chmod(path, 0o755)  # one that may not be read
        names = sorted(os.listdir(path))
        os.chmod(path, mode)
        return None if names == sorted(expected) else f"{directory} holds {names}"
    return check


# Names of this run's own, so that what other programs leave in /var/tmp
# meanwhile is told apart.
A = f"a-{os.getpid()}.env"
APP = f"app-{os.getpid()}.env"


def nothing_in_var_tmp(_cwd):
    left = [n for n in os.listdir("/var/tmp") if A in n or APP in n]
    return f"left in /var/tmp: {left}" if left else None


def all_of(*checks):
    def check(cwd):
        return next((p for p in (c(cwd) for c in checks + (nothing_in_var_tmp,)) if p), None)
    return check


_before = {}


def state(path):
    info = os.stat(path)
    return {"inode": info.st_ino, "mode": oct(info.st_mode), "mtime": info.st_mtime_ns,
            "attributes": {n: os.getxattr(path, n) for n in sorted(os.listxattr(path))}}


def remember(name, *steps):
    """Runs `steps` on the case's directory, then notes the state of `name`."""
    def setup(cwd):
        for step in steps:
            step(cwd)
        _before[(cwd, name)] = state(os.path.join(cwd, name))
    return setup


def kept(name, *fields):
    """`name` has these fields of its state as it had them before the run."""
    def check(cwd):
        before = _before.pop((cwd, name))
        after = state(os.path.join(cwd, name))
        changed = [f"{f}: {before[f]} -> {after[f]}" for f in fields if before[f] != after[f]]
        return f"{name} changed: {changed}" if changed else None
    return check


def replaced(name):
    """`name` is a new file (the rename path) with the old one's mode and attributes."""
    def check(cwd):
        before = _before[(cwd, name)]
        after = state(os.path.join(cwd, name))
        if after["inode"] == before["inode"]:
            return f"{name} was overwritten in place, not replaced"
        return kept(name, "mode", "attributes")(cwd)
    return check


def chmod(name, mode):
    return lambda cwd: os.chmod(os.path.join(cwd, name), mode)


def hard_link(name, other):
    return lambda cwd: os.link(os.path.join(cwd, name), os.path.join(cwd, other))


def with_attributes(name, *attributes, acl=True):
    """Gives `name` extended attributes and, with `acl`, an ACL entry that
    leaves its mode as it was."""
    def setup(cwd):
        path = os.path.join(cwd, name)
        for key, value in attributes:
            os.setxattr(path, key, value)
        if acl:
            subprocess.run(["setfacl", "-m", f"u:{NOBODY}:r--", path], check=True)
    return setup


def security_problem():
    if os.geteuid() != 0:
        return "only root can give a file a security attribute"
    return attribute_problem()


CASES = [
    # A read-only mount refuses the write, also when nothing needs writing:
    # the file is left exactly as it was, and the run says so.
    *[Case(f"{label} file on a read-only mount of its directory: refused",
           ["format", "--in-place", f"d/{A}"], files={f"d/{A}": text},
           setup=remember(f"d/{A}"), mounts=(("d", "d", True),), status=2,
           stderr=READ_ONLY_FS, after={f"d/{A}": text},
           check=all_of(kept(f"d/{A}", "inode", "mode", "mtime"), listing("d", A)))
      for label, text in TEXTS],
    *[Case(f"{label} file mounted read-only: refused", ["format", "--in-place", APP],
           files={f"src/{APP}": text, APP: "under the mount\n"},
           setup=remember(f"src/{APP}"), mounts=((f"src/{APP}", APP, True),), status=2,
           stderr=READ_ONLY_FS, after={f"src/{APP}": text, APP: "under the mount\n"},
           check=all_of(kept(f"src/{APP}", "inode", "mode", "mtime"), listing("src", APP),
                        listing(".", APP, "src")))
      for label, text in TEXTS],

    # A single file mounted over another name, as one is handed to a
    # container: the name takes no rename, so the mounted file itself is
    # overwritten and both sides of the mount hold the new text.
    Case("a file mounted over another name is overwritten", ["format", "--in-place", APP],
         files={f"src/{APP}": UNSORTED, APP: "under the mount\n"},
         setup=remember(f"src/{APP}", chmod(f"src/{APP}", 0o640)),
         mounts=((f"src/{APP}", APP, False),), stdout=f"Formatted: {APP}\n",
         after={f"src/{APP}": FORMATTED, APP: "under the mount\n"},
         check=all_of(kept(f"src/{APP}", "inode", "mode"), listing("src", APP),
                      listing(".", APP, "src"))),
    Case("a formatted file mounted over another name is not written",
         ["format", "--in-place", APP],
         files={f"src/{APP}": FORMATTED, APP: "under the mount\n"},
         setup=remember(f"src/{APP}"), mounts=((f"src/{APP}", APP, False),),
         stdout=f"Formatted: {APP}\n",
         after={f"src/{APP}": FORMATTED, APP: "under the mount\n"},
         check=all_of(kept(f"src/{APP}", "inode", "mode", "mtime"), listing("src", APP))),

    # A directory the user may search and write but not read, as a shell
    # writes a file in it; and one the user may only search, where the file
    # is overwritten and nothing is made beside it.
    Case("a directory that may be searched and written but not read",
         ["format", "--in-place", f"d/{A}"], files={f"d/{A}": UNSORTED},
         setup=remember(f"d/{A}", chmod(f"d/{A}", 0o640), chmod("d", 0o311)),
         stdout=f"Formatted: d/{A}\n", after={f"d/{A}": FORMATTED},
         check=all_of(replaced(f"d/{A}"), listing("d", A)), unprivileged_user=True),
    Case("a directory that may only be searched", ["format", "--in-place", f"d/{A}"],
         files={f"d/{A}": UNSORTED},
         setup=remember(f"d/{A}", chmod(f"d/{A}", 0o640), chmod("d", 0o111)),
         stdout=f"Formatted: d/{A}\n", after={f"d/{A}": FORMATTED},
         check=all_of(kept(f"d/{A}", "inode", "mode"), listing("d", A)),
         unprivileged_user=True),

    # Extended attributes and an ACL: passed on to the new file that takes
    # the old one's place, or kept as they are where the file is overwritten.
    Case("a user attribute and an ACL pass to the new file", ["format", "--in-place", A],
         files={A: UNSORTED}, setup=remember(A, with_attributes(A, ATTRIBUTE)),
         stdout=f"Formatted: {A}\n", after={A: FORMATTED},
         check=all_of(replaced(A), listing(".", A)), needs=attribute_problem),
    Case("a user attribute and an ACL stay on a hard-linked file",
         ["format", "--in-place", A], files={A: UNSORTED},
         setup=remember(A, with_attributes(A, ATTRIBUTE), hard_link(A, "b.env")),
         stdout=f"Formatted: {A}\n", after={A: FORMATTED, "b.env": FORMATTED},
         check=all_of(kept(A, "inode", "mode", "attributes"), listing(".", A, "b.env")),
         needs=attribute_problem),
    Case("an attribute a new file cannot be given: the file is overwritten",
         ["format", "--in-place", A], files={A: UNSORTED},
         setup=remember(A, with_attributes(A, ATTRIBUTE, SECURITY)),
         stdout=f"Formatted: {A}\n", after={A: FORMATTED},
         check=all_of(kept(A, "inode", "mode", "attributes"), listing(".", A)),
         needs=security_problem, unprivileged_user=True),
    Case("an attribute that cannot be given, in a directory that may not be written",
         ["format", "--in-place", f"d/{A}"], files={f"d/{A}": UNSORTED},
         setup=remember(f"d/{A}", with_attributes(f"d/{A}", ATTRIBUTE, SECURITY),
                        chmod("d", 0o555)),
         stdout=f"Formatted: d/{A}\n", after={f"d/{A}": FORMATTED},
         check=all_of(kept(f"d/{A}", "inode", "mode", "attributes"), listing("d", A)),
         needs=security_problem, unprivileged_user=True),
]

if __name__ == "__main__":
    run(CASES)
