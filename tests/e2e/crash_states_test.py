"""What a power loss can leave of `format --in-place`, on every path.

The rewrite runs once under strace, which records its system calls with the
bytes they write. A small model of a file system then replays every prefix of
those calls and, for each, builds every state a power loss at that point can
leave: a write reaches the disk only once an fsync of its file covered it, a
change to a directory only once an fsync of the directory did, and in between
any leading part of either kind of change may have reached it too, in the
order the calls were made (as a journal keeps them). Every such state must
satisfy what the rewrite promises: the file holds its old or new text with its
mode and links, and besides it at most one hidden complete copy, which for an
overwrite in place stands in for a file left mixed. Where the directory takes
no copy, the file may be left mixed, and nothing is beside it.
"""

import itertools
import os
import re
import subprocess
import sys

from rewrite_scenes import (BACKUP_DIR, MODE, NAMED_TEMP, NEW, NO_COPY, OLD, PATHS, Scene,
                            clean_root, mixed, paths_here, read, sanitizer_env, strace_problem,
                            temp_root, tmpfile_injection, whole_lines)

CALL = re.compile(r"^(?:(\d+)\s+)?([a-z_0-9]+)\((.*)\)\s+=\s+(-?\d+)", re.S)


def split_args(text):
    """The top-level arguments of a recorded call."""
    args, depth, quoted, current = [], 0, False, []
    i = 0
    while i < len(text):
        c = text[i]
        if quoted:
            current.append(c)
            if c == "\\":
                current.append(text[i + 1])
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current.append(c)
        elif c in "[{(":
            depth += 1
            current.append(c)
        elif c in "]})":
            depth -= 1
            current.append(c)
        elif c == "," and depth == 0:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    if current:
        args.append("".join(current).strip())
    return args


def string_arg(arg):
    """The bytes of a string argument recorded with -xx."""
    body = arg[1:arg.rindex('"')]
    return bytes(int(h, 16) for h in re.findall(r"\\x([0-9a-f]{2})", body))


class Inode:
    def __init__(self, content=b"", mode=0o600):
        self.durable = (content, mode)
        self.pending = []  # (content, mode) after each data call since the last fsync

    def current(self):
        return self.pending[-1] if self.pending else self.durable

    def change(self, content=None, mode=None):
        now_content, now_mode = self.current()
        self.pending.append((now_content if content is None else content,
                             now_mode if mode is None else mode))

    def sync(self):
        self.durable, self.pending = self.current(), []

    def possible(self):
        """Every content and mode a power loss can leave."""
        return [self.durable] + self.pending


class Model:
    """The directories the rewrite touches, their files, and the open descriptors."""

    def __init__(self, scene):
        original = Inode(OLD.encode(), MODE)
        self.inodes = [original]
        entries = {name: 0 for name in scene.names}
        # Per directory: its durable entries, and each later state of them.
        self.dirs = {scene.dir: [entries, []], BACKUP_DIR: [{}, []]}
        self.cwd = scene.dir
        self.fds = {}

    def entries(self, path):
        durable, pending = self.dirs[path]
        return pending[-1] if pending else durable

    def change_dir(self, path, change):
        entries = dict(self.entries(path))
        change(entries)
        self.dirs[path][1].append(entries)

    def dir_of(self, arg):
        return self.cwd if arg == "AT_FDCWD" else self.fds[int(arg)][1]

    def apply(self, name, args, result):
        """Applies one call that succeeded; calls on descriptors the rewrite did
        not open (standard output) change no file of the model."""
        fd_calls = ("close", "write", "pwrite64", "ftruncate", "fchmod", "fsync")
        if name in fd_calls and int(args[0]) not in self.fds:
            return
        if name == "openat":
            self.openat(self.dir_of(args[0]), string_arg(args[1]).decode(), args[2], result)
        elif name == "open":
            self.openat(self.cwd, string_arg(args[0]).decode(), args[1], result)
        elif name == "close":
            self.fds.pop(int(args[0]), None)
        elif name in ("write", "pwrite64"):
            inode = self.inodes[self.fds[int(args[0])][1]]
            data = string_arg(args[1])[:result]
            content = inode.current()[0]
            offset = int(args[3]) if name == "pwrite64" else self.fds[int(args[0])][2]
            content = content[:offset].ljust(offset, b"\0") + data + content[offset + len(data):]
            inode.change(content=content)
            if name == "write":
                kind, number, _ = self.fds[int(args[0])]
                self.fds[int(args[0])] = (kind, number, offset + len(data))
        elif name == "ftruncate":
            inode = self.inodes[self.fds[int(args[0])][1]]
            length = int(args[1])
            inode.change(content=inode.current()[0][:length].ljust(length, b"\0"))
        elif name == "fchmod":
            self.inodes[self.fds[int(args[0])][1]].change(mode=int(args[1], 8))
        elif name == "fsync":
            kind, target, _ = self.fds[int(args[0])]
            if kind == "file":
                self.inodes[target].sync()
            else:
                durable, pending = self.dirs[target]
                self.dirs[target] = [pending[-1] if pending else durable, []]
        elif name == "linkat":
            fd = int(string_arg(args[1]).decode().rsplit("/", 1)[1])
            inode = self.fds[fd][1]
            new = string_arg(args[3]).decode()
            self.change_dir(self.dir_of(args[2]), lambda e: e.__setitem__(new, inode))
        elif name == "renameat":
            old, new = string_arg(args[1]).decode(), string_arg(args[3]).decode()
            self.change_dir(self.dir_of(args[0]), lambda e: e.__setitem__(new, e.pop(old)))
        elif name == "unlinkat":
            gone = string_arg(args[1]).decode()
            self.change_dir(self.dir_of(args[0]), lambda e: e.pop(gone))

    def openat(self, directory, name, flags, fd):
        if "O_DIRECTORY" in flags and "O_TMPFILE" not in flags:
            path = os.path.normpath(os.path.join(directory, name))
            self.fds[fd] = ("dir", path, 0)
            self.dirs.setdefault(path, [{}, []])
            return
        if "O_TMPFILE" in flags or "O_CREAT" in flags:
            self.inodes.append(Inode())
            number = len(self.inodes) - 1
            if "O_CREAT" in flags:
                self.change_dir(directory, lambda e: e.__setitem__(name, number))
        else:
            number = self.entries(directory)[name]
        self.fds[fd] = ("file", number, 0)

    def crash_states(self):
        """Every (entries of each directory, content and mode of each file) a
        power loss now can leave."""
        dir_choices = []
        for path, (durable, pending) in self.dirs.items():
            dir_choices.append([(path, e) for e in [durable] + pending])
        for dirs in itertools.product(*dir_choices):
            for files in itertools.product(*(i.possible() for i in self.inodes)):
                yield dict(dirs), files


def check_state(scene, dirs, files, named_temp):
    """Problems of one crash state, as texts."""
    problems = []
    entries = dirs[scene.dir]
    if scene.base not in entries:
        return ["the file is gone"]
    inode = entries[scene.base]
    content, mode = files[inode]
    extras = [(d, n, i) for d, e in dirs.items() for n, i in e.items()
              if not (d == scene.dir and n in scene.names)]
    copies = []
    for directory, name, number in extras:
        copy, copy_mode = files[number]
        if named_temp and ".new-" in name and NEW.encode().startswith(copy):
            continue
        if copy not in (OLD.encode(), NEW.encode()):
            problems.append(f"{name} in {directory} holds {len(copy)} bytes, no complete copy")
        if copy_mode & ~MODE:
            problems.append(f"{name} has mode {copy_mode:o}")
        copies.append(copy)
    if len(extras) > 1:
        problems.append(f"{len(extras)} files left: {[n for _, n, _ in extras]}")
    if scene.path in NO_COPY:
        if extras:
            problems.append(f"left where no copy is made: {[n for _, n, _ in extras]}")
        if not mixed(content.decode("utf-8", "replace")):
            problems.append(f"the file holds no mix of the two texts ({len(content)} bytes)")
    elif content not in (OLD.encode(), NEW.encode()) and OLD.encode() not in copies:
        problems.append(f"the file holds neither text ({len(content)} bytes) and no copy is kept")
    if mode != MODE:
        problems.append(f"the file has mode {mode:o}")
    for name in scene.names:
        if entries.get(name) != inode:
            problems.append(f"{name} no longer names the same file")
    return problems


def replay(scene, trace, named_temp):
    """Checks every crash state after every prefix of the recorded calls."""
    model = Model(scene)
    failures = []
    states = 0
    process = None
    calls = 0
    for line in whole_lines(trace):
        match = CALL.match(line)
        if not match:
            continue
        pid, name, args = match.group(1), match.group(2), split_args(match.group(3))
        result = int(match.group(4))
        if process is None and name != "execve" and any(
                a.startswith('"') and string_arg(a).endswith(scene.base.encode()) for a in args):
            process = pid
        # Only the process that rewrites counts: a sanitizer's helper thread
        # touches none of these files.
        if process is None or pid != process or result < 0:
            continue
        model.apply(name, args, result)
        calls += 1
        for dirs, files in model.crash_states():
            states += 1
            for problem in check_state(scene, dirs, files, named_temp):
                failures.append(f"after {name} (call {calls}): {problem}")
    if states == 0:
        failures.append("no call of the rewrite was recorded")
    return states, sorted(set(failures), key=failures.index)


def record(binary, path, root, injections=()):
    """Runs the rewrite once under strace, keeping the bytes each call writes."""
    scene = Scene(path, root)
    trace = os.path.join(root, "trace")
    argv = scene.command(binary, trace, injections)
    argv[1:1] = ["-s", "1000000", "-xx"]
    outcome = subprocess.run(argv, cwd=scene.dir, capture_output=True, env=sanitizer_env(),
                             timeout=120)
    return scene, trace, outcome


def check_path(binary, path):
    """Problems of one path, as texts."""
    named_temp = path == NAMED_TEMP
    scene_path = "rename" if named_temp else path
    injections = ()
    if named_temp:
        with temp_root() as root:
            scene, trace, _ = record(binary, scene_path, root)
            injections = (tmpfile_injection(trace),)
            clean_root(root)
        if injections == (None,):
            print(f"skipped {path}: this system makes no unnamed files anyway")
            return []
    with temp_root() as root:
        scene, trace, outcome = record(binary, scene_path, root, injections)
        problems = []
        if outcome.returncode != 0 or read(scene.file) != NEW:
            problems.append(f"the run failed: {outcome.stderr!r}")
        else:
            states, problems = replay(scene, trace, named_temp)
            print(f"{path}: {states} crash states, {len(problems)} problems")
        scene.remove_extras()
        clean_root(root)
    return [f"{path}: {p}" for p in problems]


def main():
    binary = os.path.abspath(sys.argv[1])
    reason = strace_problem()
    if reason:
        print(f"skipped: {reason}")
        return 0
    paths = paths_here(list(PATHS) + [NAMED_TEMP])
    failures = []
    failed_paths = 0
    for path in paths:
        found = check_path(binary, path)
        failures += found
        failed_paths += bool(found)
    for failure in failures:
        print("FAIL " + failure)
    print(f"{len(paths) - failed_paths} passed, {failed_paths} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
