"""Shared by the tests of `format --in-place` under faults, signals and
crashes: the three ways a file is rewritten, set up in a fresh directory, the
program run under strace, and the check of what must hold afterwards.

What must hold: the file holds its old or its new text in full, with its
mode, owner, links and extended attributes; nothing else is left, in its
directory or in /var/tmp, except after SIGKILL or a power loss, when one
hidden file holding a complete copy may remain (and, in an overwrite in
place, the file itself may be mixed while that copy holds its old text).
Where the directory takes no copy, the old text is held in memory alone: a
SIGKILL or a power loss may then leave the file mixed, and no copy anywhere.
Nothing is ever made outside the file's directory."""

import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile

from harness import ATTRIBUTE, attribute_problem, reachable, runner

MODE = 0o640
# Enough lines that a rewrite takes several writes' worth of text, few enough
# that a run under strace stays quick.
OLD = "".join(f"key_{i:03} = value {i}\n" for i in reversed(range(120)))
NEW = "".join(f"KEY_{i:03}=value {i}\n" for i in range(120))
BACKUP_DIR = "/var/tmp"

# rename: one link, a writable directory; hard link: a second name; unwritable
# directory: neither a new file nor a copy can be made beside it; rename
# refused: the name takes no rename (EBUSY, as a file mounted there gives);
# attributes: the file has a user attribute and an ACL, passed to the new
# file; attributes refused: they cannot be given to a new file (EPERM); a
# searchable directory: it may be written and searched, not read (0311).
PATHS = ("rename", "hard link", "unwritable directory", "rename refused", "attributes",
         "attributes refused", "searchable directory")
# Where the old text is held in memory alone.
NO_COPY = ("unwritable directory",)
# Paths run as another user than root, for whom permissions bind.
AS_OTHER_USER = ("unwritable directory", "searchable directory")
WITH_ATTRIBUTES = ("attributes", "attributes refused")
# What the system is made to refuse on a path, on every run of it.
REFUSED = {"rename refused": ("renameat:error=EBUSY",),
           "attributes refused": ("fsetxattr:error=EPERM",)}
# The rename path once more where the system makes no unnamed file: the first
# such attempt is refused, as an older kernel or another file system would.
NAMED_TEMP = "rename, named temporary file"


def strace_problem():
    """Why strace cannot serve here, or None."""
    if runner():
        return (f"the binary runs under {runner()[0]}, whose own system calls strace would "
                "count and fail in place of the program's")
    if shutil.which("strace") is None:
        return "strace is not installed"
    probe = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True)
    if probe.returncode != 0:
        return "strace cannot trace here (ptrace not permitted): " + probe.stderr.decode().strip()
    return None


def other_user():
    """As root, the user the unwritable-directory runs take, or None."""
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        return None


def paths_here(paths):
    """The paths that can run here, having said why for any that cannot."""
    kept = []
    for path in paths:
        if path in AS_OTHER_USER and os.geteuid() == 0 and other_user() is None:
            print(f"skipped {path}: no user nobody to run as")
        elif path in WITH_ATTRIBUTES and attribute_problem():
            print(f"skipped {path}: {attribute_problem()}")
        else:
            kept.append(path)
    return kept


def attributes(path):
    return {n: os.getxattr(path, n) for n in sorted(os.listxattr(path))}


def sanitizer_env():
    """LeakSanitizer stops the world with ptrace, which a traced process cannot."""
    env = dict(os.environ)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return env


class Scene:
    """A directory holding the file to rewrite, set up for one of PATHS."""

    def __init__(self, path, root):
        self.path = path
        self.dir = os.path.join(root, "d")
        self.base = f"app-{os.getpid()}.env"
        self.file = os.path.join(self.dir, self.base)
        self.names = {self.base}
        self.user = None
        self.injections = REFUSED.get(path, ())
        self.dir_mode = {"unwritable directory": 0o555, "searchable directory": 0o311}.get(path)
        os.mkdir(self.dir)
        with open(self.file, "w") as f:
            f.write(OLD)
        os.chmod(self.file, MODE)
        if path == "hard link":
            os.link(self.file, os.path.join(self.dir, "other.env"))
            self.names.add("other.env")
        if path in WITH_ATTRIBUTES:
            os.setxattr(self.file, *ATTRIBUTE)
            # Read for one more user: the mode, whose group bits are the ACL's mask, stays.
            subprocess.run(["setfacl", "-m", "u:65534:r--", self.file], check=True)
        if path in AS_OTHER_USER:
            if os.geteuid() == 0:
                nobody = other_user()
                os.chmod(root, 0o755)
                os.chown(self.dir, nobody.pw_uid, nobody.pw_gid)
                os.chown(self.file, nobody.pw_uid, nobody.pw_gid)
                self.user = nobody.pw_name
            os.chmod(self.dir, self.dir_mode)
        info = os.stat(self.file)
        self.inode = info.st_ino
        self.owner = (info.st_uid, info.st_gid)
        self.links = info.st_nlink
        self.attributes = attributes(self.file)

    def command(self, binary, trace, injections=(), paths=False):
        """strace running the rewrite, `injections` added to the path's own;
        `paths`: each descriptor is recorded with the path it stands for."""
        argv = ["strace", "-f", "-qq", "-o", trace] + (["-y"] if paths else [])
        if self.user:
            # The user cannot be assumed to reach the build directory.
            binary = reachable(binary)
            argv += ["-u", self.user]
        for injection in (*self.injections, *injections):
            argv += ["-e", "inject=" + injection]
        return argv + ["--", binary, "format", "--in-place", self.base]

    def run(self, binary, trace, injections=(), paths=False):
        return subprocess.run(self.command(binary, trace, injections, paths), cwd=self.dir,
                              capture_output=True, env=sanitizer_env(), timeout=120)

    def listing(self):
        if self.dir_mode is not None:
            os.chmod(self.dir, 0o755)
        names = os.listdir(self.dir)
        if self.dir_mode is not None:
            os.chmod(self.dir, self.dir_mode)
        return names

    def extras(self):
        """Whatever the run left beside the file, and in /var/tmp under its name."""
        found = [os.path.join(self.dir, n) for n in self.listing() if n not in self.names]
        found += [os.path.join(BACKUP_DIR, n) for n in os.listdir(BACKUP_DIR) if self.base in n]
        return sorted(found)

    def remove_extras(self):
        for path in self.extras():
            os.chmod(self.dir, 0o755)
            os.unlink(path)
        if self.dir_mode is not None:
            os.chmod(self.dir, self.dir_mode)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def mixed(content):
    """Whether `content` is made of the old and the new text, each byte at its
    own place, as an overwrite in place that was cut short leaves it."""
    old, new, now = OLD.encode(), NEW.encode(), content.encode()
    return len(now) <= max(len(old), len(new)) and all(
        now[i] in (old[i:i + 1] + new[i:i + 1]) for i in range(len(now)))


def check_file(scene, mixed_allowed):
    """The file's own state: problems as texts. `mixed_allowed`: a mixed file
    is allowed (a complete copy beside it stands in for the old text, or
    none can be kept)."""
    problems = []
    info = os.stat(scene.file)
    content = read(scene.file)
    if content not in (OLD, NEW) and not (mixed_allowed and mixed(content)):
        problems.append(f"the file holds neither text: {content[:60]!r}...")
    if attributes(scene.file) != scene.attributes:
        problems.append(f"attributes {attributes(scene.file)}, were {scene.attributes}")
    if stat.S_IMODE(info.st_mode) != MODE:
        problems.append(f"mode {stat.S_IMODE(info.st_mode):o}")
    if (info.st_uid, info.st_gid) != scene.owner:
        problems.append(f"owner {info.st_uid}:{info.st_gid}")
    if info.st_nlink != scene.links:
        problems.append(f"{info.st_nlink} links")
    if scene.path == "hard link":
        if os.stat(os.path.join(scene.dir, "other.env")).st_ino != scene.inode:
            problems.append("the other name no longer shares the file")
    return problems, content


def check_copy(path, mode_bound=MODE):
    """A file left behind must be a complete copy, no wider open than the file."""
    problems = []
    content = read(path)
    if content not in (OLD, NEW):
        problems.append(f"{path} is not a complete copy: {len(content)} bytes")
    if stat.S_IMODE(os.stat(path).st_mode) & ~mode_bound:
        problems.append(f"{path} has mode {stat.S_IMODE(os.stat(path).st_mode):o}")
    return problems, content


def check_after_kill(scene, partial_temp=False):
    """After SIGKILL or a power loss: old or new, or, for an overwrite in place,
    a mixed file with the complete old text beside it; at most one copy.
    Where none can be kept, a mixed file and nothing beside it.
    `partial_temp`: where the system makes no unnamed file, the temporary file
    has its name while it is written, and may hold only the start of the text."""
    extras = scene.extras()
    copies = []
    problems = []
    if scene.path in NO_COPY:
        found, _ = check_file(scene, mixed_allowed=True)
        return found + ([f"left behind: {extras}"] if extras else [])
    if len(extras) > 1:
        problems.append(f"more than one file left: {extras}")
    for path in extras:
        if partial_temp and ".new-" in path and NEW.startswith(read(path)):
            continue
        found, content = check_copy(path)
        problems += found
        copies.append(content)
    found, content = check_file(scene, mixed_allowed=OLD in copies)
    return problems + found


CALL = re.compile(r"^(?:(\d+)\s+)?([a-z_0-9]+)\(")
# Calls whose failure only an allocation could see, covered by the memory case.
NOT_SWEPT = {"exit_group", "brk", "mmap", "munmap", "mremap", "madvise", "mprotect"}


UNFINISHED = " <unfinished ...>"
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. [a-z_0-9]+ resumed>(.*)$", re.S)


def whole_lines(trace):
    """The recorded lines with each call that another process's call cut in
    two put together again."""
    started = {}
    with open(trace) as f:
        for line in f:
            resumed = RESUMED.match(line)
            if resumed and resumed.group(1) in started:
                yield started.pop(resumed.group(1)) + resumed.group(2)
            elif line.rstrip("\n").endswith(UNFINISHED):
                pid = line.split(None, 1)[0]
                started[pid] = line.rstrip("\n")[:-len(UNFINISHED)]
            else:
                yield line


def traced_calls(trace):
    """Each recorded call as (process, name, how many calls of that name the
    process had made so far, line): strace counts for `when=` per process."""
    counts = {}
    for line in whole_lines(trace):
        match = CALL.match(line)
        if not match:
            continue
        key = (match.group(1), match.group(2))
        counts[key] = counts.get(key, 0) + 1
        yield match.group(1), match.group(2), counts[key], line


def calls_of_rewrite(trace, base):
    """From a recorded trace, each call the program made from its first use of
    the file on, as (name, how many calls of that name so far). Only the calls
    of the process that uses the file count: a sanitizer's helper thread
    differs from run to run."""
    calls = []
    process = None
    for pid, name, count, line in traced_calls(trace):
        if process is None and name != "execve" and f'"{base}"' in line:
            process = pid
        if process is not None and pid == process and name not in NOT_SWEPT:
            calls.append((name, count))
    return calls


# The calls that make, name or remove a file, and which of their arguments
# name a directory.
NAMING = {"openat": (0,), "open": (), "creat": (), "linkat": (2,), "link": (), "renameat": (0, 2),
          "renameat2": (0, 2), "rename": (), "unlinkat": (0,), "unlink": (), "mkdirat": (0,),
          "mkdir": (), "symlinkat": (1,), "symlink": (), "mknodat": (0,)}
DESCRIPTOR = re.compile(r"^(?:AT_FDCWD|\d+)<(.*)>$")


def made_outside(trace, scene):
    """Each recorded call (traced with descriptors' paths) that made, named or
    removed a file anywhere but in the file's directory, by a name of its own
    there: lines of the trace."""
    directory = os.path.realpath(scene.dir)
    found = []
    for _, name, _, line in traced_calls(trace):
        result = re.search(r"\)\s+=\s+(-?\d+)", line)
        if name not in NAMING or not result or result.group(1) == "-1":
            continue
        if name in ("openat", "open") and "O_CREAT" not in line and "O_TMPFILE" not in line:
            continue
        args = re.split(r",\s*", line[line.index("(") + 1:])
        dirs = [args[i] for i in NAMING[name]]
        names = [a for a in args if a.startswith('"')]
        if name == "linkat":
            names = names[1:]  # the first is the file it links: /proc/self/fd/N
        inside = all((DESCRIPTOR.match(d) or [None, None])[1] == directory for d in dirs) and all(
            "/" not in n.strip('"') for n in names)
        if not inside:
            found.append(line.strip())
    return found


def temp_root():
    return tempfile.TemporaryDirectory(prefix="varsmith-rewrite-")


def clean_root(root):
    for top, dirs, _ in os.walk(root):
        for d in dirs:
            os.chmod(os.path.join(top, d), 0o755)


def tmpfile_injection(trace):
    """The injection that refuses the first unnamed file, from a recorded
    trace, or None where the program made none."""
    for _, name, count, line in traced_calls(trace):
        if name == "openat" and "O_TMPFILE" in line:
            return f"openat:error=EOPNOTSUPP:when={count}"
    return None
