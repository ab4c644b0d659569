"""Table-driven end-to-end runner: each case runs the built binary in a fresh
directory on small fixtures and compares whole outputs, the exit status and
the files afterwards.

A test script defines CASES, a list of Case, and ends with `run(CASES)`; the
binary's path is its first argument.

A binary built for another architecture runs under an emulator: the variable
VARSMITH_TEST_RUNNER holds its command (qemu-user, e.g. "qemu-s390x-static"),
which every script puts before the binary through `command` and `on_path`.

A Windows binary runs under Wine (VARSMITH_TEST_SYSTEM=windows). It takes its
name from the file it is started as, so the harness starts it through a link
of that name; it reports Windows error codes with the texts of the system it
runs on, which the helper named by VARSMITH_TEST_OS_ERROR_TEXT prints; and a
case that needs what Windows does not have is skipped, saying why.

A permission case (`unprivileged_user`) runs as a user whom file permissions
bind: the suite's own user, or, when the suite runs as root, the user nobody
(through setpriv), from a copy of the binary in a directory that user can
reach, as the clone itself may sit inside a directory only its owner enters.
"""

import atexit
import errno
import os
import pty
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import Callable, Optional, Union

Text = Union[str, bytes]

# Colour variables are cleared so that a case sees only what it sets.
_COLOUR_VARS = ("NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "CI", "TERM")

MISSING = object()  # in `after`: the file must not exist


@dataclass
class Case:
    name: str
    args: list
    stdout: Text = b""
    stderr: Text = b""
    status: int = 0
    files: dict = field(default_factory=dict)  # name -> content, created before the run
    after: dict = field(default_factory=dict)  # name -> expected content, or MISSING
    env: dict = field(default_factory=dict)  # extra variables for the run
    stdin: Optional[bytes] = None
    argv0: Optional[str] = None  # the program name the binary sees
    setup: Optional[Callable[[str], None]] = None  # called with the directory
    check: Optional[Callable[[str], Optional[str]]] = None  # returns an error text or None
    tty: tuple = ()  # streams ("stdout", "stderr") attached to a pseudo-terminal
    stdout_path: Optional[str] = None  # e.g. "/dev/full"
    close_stdout: bool = False  # stdout is a pipe whose reader is gone
    fsize_limit: Optional[int] = None  # RLIMIT_FSIZE in bytes, as `ulimit -f` sets it
    unprivileged_user: bool = False  # run as a user other than root (as root: as nobody)
    stderr_path: Optional[str] = None  # e.g. "/dev/full"; stderr is then not compared
    memory_limit: Optional[int] = None  # RLIMIT_AS in bytes, except for a sanitized binary
    not_on_windows: Optional[str] = None  # why the case cannot apply to a Windows binary
    # Why the case cannot run on this machine (a file system, a privilege), or None.
    needs: Optional[Callable[[], Optional[str]]] = None
    # Bind mounts made for the run alone, in a mount namespace of its own:
    # (source, mount point, read-only), relative to the case's directory.
    mounts: tuple = ()


def runner() -> list:
    """The emulator's command words, or [] when the binary runs directly."""
    return shlex.split(os.environ.get("VARSMITH_TEST_RUNNER", ""))


WINDOWS = os.environ.get("VARSMITH_TEST_SYSTEM") == "windows"

_links_dir = None


def _started_as(binary: str, name: str) -> str:
    """A hard link to `binary` named `name`, in a directory of this run's own,
    so that a Windows program started through it sees `name` as its own."""
    global _links_dir
    if _links_dir is None:
        _links_dir = tempfile.TemporaryDirectory(prefix="varsmith-names-")
    link = os.path.join(_links_dir.name, name)
    if not os.path.exists(link):
        os.link(binary, link)
    return link


def command(binary: str, args: list, argv0: Optional[str] = None):
    """(executable, argv, extra environment) that run `binary` with `args`, the
    program seeing `argv0` (default: the binary's path) as its name. qemu-user
    takes that name from QEMU_ARGV0; under Wine the program sees the path of
    a link named after the last component of `argv0` (default "varsmith")."""
    prefix = runner()
    if WINDOWS:
        name = os.path.basename((argv0 or "varsmith").rstrip("/")) or "varsmith"
        return prefix[0], prefix + [_started_as(binary, name)] + list(args), {}
    if not prefix:
        return binary, [argv0 or binary] + list(args), {}
    extra = {"QEMU_ARGV0": argv0} if argv0 is not None else {}
    return prefix[0], prefix + [binary] + list(args), extra


# The user a permission case runs as when the suite runs as root.
NOBODY = 65534

_reachable = {}


def reachable(path: str) -> str:
    """A copy of the program at `path` in a directory of its own that any
    user can enter, removed when the run ends."""
    if path not in _reachable:
        directory = tempfile.mkdtemp(prefix="varsmith-bin-")
        atexit.register(shutil.rmtree, directory, ignore_errors=True)
        os.chmod(directory, 0o755)
        copy = os.path.join(directory, os.path.basename(path))
        shutil.copy2(path, copy)
        os.chmod(copy, 0o755)
        _reachable[path] = copy
    return _reachable[path]


def unprivileged(argv: list) -> list:
    """`argv`, started as the user nobody where the suite runs as root, else as is."""
    if os.geteuid() != 0:
        return list(argv)
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
            *argv]


def hand_over(directory: str):
    """As root, gives `directory` and all in it to nobody, modes unchanged."""
    if os.geteuid() != 0:
        return
    for top, dirs, files in os.walk(directory):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            mode = stat.S_IMODE(os.lstat(name).st_mode)
            os.lchown(name, NOBODY, NOBODY)
            if not os.path.islink(name):
                os.chmod(name, mode)


_mount_problem = []


def mount_problem() -> Optional[str]:
    """Why bind mounts cannot be made here, or None."""
    if not _mount_problem:
        reason = None
        if os.geteuid() != 0:
            reason = "bind mounts need root"
        elif shutil.which("unshare") is None:
            reason = "unshare is not installed"
        else:
            probe = subprocess.run(["unshare", "-m", "--", "mount", "--bind", "/", "/"],
                                   capture_output=True)
            if probe.returncode != 0:
                reason = "mounts are not allowed here: " + probe.stderr.decode().strip()
        _mount_problem.append(reason)
    return _mount_problem[0]


# Takes the case's directory, then makes each mount given as arguments
# (source, mount point, "ro" or "rw") up to "--", enters the directory again
# (a mount over it is seen only from a fresh look-up) and starts the rest.
_MOUNTING = """
directory=$1
shift
while [ "$1" != -- ]; do
  mount --bind "$1" "$2" || exit 125
  if [ "$3" = ro ]; then mount -o remount,bind,ro "$2" || exit 125; fi
  shift 3
done
shift
cd "$directory" || exit 125
exec "$@"
"""


def in_mounts(argv: list, mounts: tuple, cwd: str) -> list:
    words = []
    for source, point, read_only in mounts:
        words += [os.path.join(cwd, source), os.path.join(cwd, point), "ro" if read_only else "rw"]
    return ["unshare", "-m", "--", "sh", "-c", _MOUNTING, "sh", cwd, *words, "--", *argv]


def on_path(binary: str, directory: str) -> str:
    """A directory in which `varsmith` runs `binary`, for scripts that find it
    on PATH: the binary's own when it runs directly, else one made in
    `directory` holding a small script that starts it under the emulator."""
    prefix = runner()
    if not prefix:
        return os.path.dirname(binary)
    wrapper = os.path.join(directory, "varsmith")
    started = _started_as(binary, "varsmith") if WINDOWS else binary
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f'#!/bin/sh\nexec {shlex.join(prefix + [started])} "$@"\n')
    os.chmod(wrapper, stat.S_IRWXU)
    return directory


# The Windows error code a Windows program gets where a POSIX one gets the
# errno value.
_WINDOWS_CODES = {
    errno.ENOENT: 2,  # ERROR_FILE_NOT_FOUND
    errno.ENOTDIR: 3,  # ERROR_PATH_NOT_FOUND: a file named as a directory
    errno.EACCES: 5,  # ERROR_ACCESS_DENIED
    errno.ENOSPC: 112,  # ERROR_DISK_FULL
    errno.ELOOP: 1921,  # ERROR_CANT_RESOLVE_FILENAME
    # A pipe whose reader is gone. Windows itself says ERROR_NO_DATA (232);
    # Wine says ERROR_PIPE_NOT_CONNECTED when the pipe is a POSIX one.
    errno.EPIPE: 233,
    errno.EISDIR: 336,  # ERROR_DIRECTORY_NOT_SUPPORTED: a directory read as a file
}

_windows_texts = {}


def _on_target(args: list) -> str:
    """What the helper prints for `args`, run on the target."""
    executable, argv, _ = command(os.environ["VARSMITH_TEST_OS_ERROR_TEXT"], args,
                                  "os_error_text")
    out = subprocess.run(argv, executable=executable, capture_output=True, check=True).stdout
    return out.decode("utf-8").rstrip("\n")


def windows_error_text(code: int) -> str:
    """The target system's description of a Windows error code."""
    if code not in _windows_texts:
        _windows_texts[code] = _on_target([str(code)])
    return _windows_texts[code]


def _windows_code(code: int) -> Optional[int]:
    """The Windows code of the failure that `code` names on POSIX. How long a
    name may be differs between Windows and Wine, so the target is asked."""
    if code == errno.ENAMETOOLONG and code not in _WINDOWS_CODES:
        _WINDOWS_CODES[code] = int(_on_target(["--open-error", "x" * 300]))
    return _WINDOWS_CODES.get(code)


def os_error(code: int) -> str:
    """A system error as the program shows it: this system's description of
    the code, " (os error ", the number and ")". `code` is an errno value;
    for a Windows binary it stands for the Windows code of the same failure."""
    if WINDOWS:
        windows = _windows_code(code)
        if windows is None:  # only in cases that are skipped there
            return f"(errno {errno.errorcode[code]}, which Windows does not have)"
        return f"{windows_error_text(windows)} (os error {windows})"
    return f"{os.strerror(code).rstrip()} (os error {code})"


def _bytes(value: Text) -> bytes:
    return value.encode("utf-8") if isinstance(value, str) else value


_sanitized = {}


def _is_sanitized(binary: str) -> bool:
    """AddressSanitizer and ThreadSanitizer reserve terabytes of address space
    for their shadow memory, so no address-space limit can apply to a binary
    built with either; their own checks watch the memory instead."""
    if binary not in _sanitized:
        with open(binary, "rb") as f:
            content = f.read()
            _sanitized[binary] = b"__asan_init" in content or b"__tsan_init" in content
    return _sanitized[binary]


# The emulator shares the address space it limits with the program it runs,
# and needs this much of it for itself (a 100 MB line under qemu-user needs a
# limit of 768 MiB where the native program fits in 512).
_EMULATOR_ROOM = 1024 * 1024 * 1024


def _memory_limit(binary: str, case: Case) -> Optional[int]:
    # Wine reserves more address space than any limit of a case: a Windows
    # binary runs unlimited, its outputs still compared.
    if case.memory_limit is None or _is_sanitized(binary) or WINDOWS:
        return None
    return case.memory_limit + (_EMULATOR_ROOM if runner() else 0)


def _hang_timeout() -> int:
    """Seconds after which a run counts as hung: far beyond what any case
    takes, so that a busy machine never trips it (a gigabyte piped in took
    over a minute natively on a loaded machine); an emulated run of the
    largest cases takes tens of times as long as a native one."""
    return 1200 if runner() else 600


def _preexec(case: Case, memory_limit: Optional[int]):
    def apply():
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        # SIGXFSZ keeps its default action, as under a shell: the program
        # itself must turn a write past the limit into an error.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        if case.fsize_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.fsize_limit, case.fsize_limit))
        if memory_limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

    return apply


def _read_all(fd: int) -> bytes:
    chunks = []
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # EIO once the terminal's other side is closed
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def run_binary(binary: str, case: Case, cwd: str):
    env = {k: v for k, v in os.environ.items() if k not in _COLOUR_VARS}
    env.update(case.env)
    as_other = case.unprivileged_user and os.geteuid() == 0
    executable, argv, extra = command(reachable(binary) if as_other else binary, case.args,
                                      case.argv0)
    env.update(extra)
    if as_other or case.mounts:
        assert case.argv0 is None, "the program sees its path as its name here"
        argv = [executable] + argv[1:]
        if as_other:
            argv = unprivileged(argv)
        if case.mounts:
            argv = in_mounts(argv, case.mounts, cwd)
        executable = argv[0]
    terminals = {}
    streams = {}
    for name in ("stdout", "stderr"):
        if name in case.tty:
            master, slave = pty.openpty()
            terminals[name] = (master, slave)
            streams[name] = slave
        else:
            streams[name] = subprocess.PIPE
    if case.stdout_path:
        streams["stdout"] = open(case.stdout_path, "wb")
    if case.stderr_path:
        streams["stderr"] = open(case.stderr_path, "wb")
    if case.close_stdout:
        read_end, write_end = os.pipe()
        os.close(read_end)
        streams["stdout"] = write_end
    proc = subprocess.Popen(
        argv,
        executable=executable,
        cwd=cwd,
        env=env,
        stdin=subprocess.PIPE if case.stdin is not None else subprocess.DEVNULL,
        stdout=streams["stdout"],
        stderr=streams["stderr"],
        preexec_fn=_preexec(case, _memory_limit(binary, case)),
    )
    for master, slave in terminals.values():
        os.close(slave)
    out, err = proc.communicate(case.stdin, timeout=_hang_timeout())
    if "stdout" in terminals:
        out = _read_all(terminals["stdout"][0])
    if "stderr" in terminals:
        err = _read_all(terminals["stderr"][0])
    for master, _ in terminals.values():
        os.close(master)
    if case.stdout_path:
        streams["stdout"].close()
    if case.stderr_path:
        streams["stderr"].close()
    if case.close_stdout:
        os.close(streams["stdout"])
    # A pseudo-terminal turns "\n" into "\r\n"; compare the program's own bytes.
    if "stdout" in terminals:
        out = out.replace(b"\r\n", b"\n")
    if "stderr" in terminals:
        err = err.replace(b"\r\n", b"\n")
    return proc.returncode, out or b"", err or b""


def _describe(label: str, expected: bytes, actual: bytes) -> str:
    return f"  {label}:\n    expected {expected!r}\n    actual   {actual!r}"


def run_case(binary: str, case: Case) -> Optional[str]:
    with tempfile.TemporaryDirectory(prefix="varsmith-e2e-") as cwd:
        for name, content in case.files.items():
            path = os.path.join(cwd, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(_bytes(content))
        if case.setup:
            case.setup(cwd)
        if case.unprivileged_user:
            hand_over(cwd)
        status, out, err = run_binary(binary, case, cwd)
        problems = []
        if status != case.status:
            problems.append(f"  status: expected {case.status}, actual {status}")
        if case.stdout_path is None and not case.close_stdout and out != _bytes(case.stdout):
            problems.append(_describe("stdout", _bytes(case.stdout), out))
        if case.stderr_path is None and err != _bytes(case.stderr):
            problems.append(_describe("stderr", _bytes(case.stderr), err))
        for name, expected in case.after.items():
            path = os.path.join(cwd, name)
            if expected is MISSING:
                if os.path.lexists(path):
                    problems.append(f"  {name}: expected to be absent")
                continue
            try:
                with open(path, "rb") as f:
                    actual = f.read()
            except OSError as e:
                problems.append(f"  {name}: {e}")
                continue
            if actual != _bytes(expected):
                problems.append(_describe(name, _bytes(expected), actual))
        if case.check:
            problem = case.check(cwd)
            if problem:
                problems.append("  " + problem)
        # Make sure read-only fixtures do not stop the directory's removal.
        for root, dirs, _ in os.walk(cwd):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        os.chmod(cwd, 0o755)
        return "\n".join(problems) if problems else None


_WINDOWS_COMMAND_LINE = 32767 - 300  # room for the program's own path


def _runs_out_of_memory(case: Case) -> bool:
    """Whether `case` expects its memory limit to end the run."""
    return case.memory_limit is not None and b"out of memory" in _bytes(case.stderr)


def _windows_skip(case: Case) -> Optional[str]:
    """Why `case` cannot apply to a Windows binary, or None."""
    if case.not_on_windows:
        return case.not_on_windows
    if case.tty:
        return "a pseudo-terminal is no Windows console (the console test is GetConsoleMode)"
    if case.fsize_limit is not None:
        return "Windows has no file-size limit (RLIMIT_FSIZE)"
    if _runs_out_of_memory(case):
        return ("memory cannot be made to run out: Wine reserves more address space than a "
                "limit (RLIMIT_AS) would allow")
    if sum(len(_bytes(a)) + 1 for a in case.args) > _WINDOWS_COMMAND_LINE:
        return "a Windows command line holds at most 32767 characters"
    if isinstance(case.argv0, bytes):
        return "Wine hands a Windows program its name as UTF-16, so it cannot be bytes that are not UTF-8"
    if case.unprivileged_user:
        return "POSIX permission bits, which Windows does not have"
    if case.mounts:
        return ("a mount of the run's own namespace, which the Wine server that opens files "
                "for the program does not see")
    return None


# A user attribute that the rewrite must keep.
ATTRIBUTE = ("user.varsmith", b"kept")
_attribute_problem = []


def attribute_problem():
    """Why the test directories' file system cannot hold a user attribute and
    an ACL here, or None; asked once a run."""
    if WINDOWS:
        return "POSIX extended attributes and ACLs, which Wine does not hand a Windows program"
    if not _attribute_problem:
        _attribute_problem.append(_probe_attributes())
    return _attribute_problem[0]


def _probe_attributes():
    with tempfile.TemporaryDirectory(prefix="varsmith-e2e-") as directory:
        probe = os.path.join(directory, "probe")
        open(probe, "w").close()
        try:
            os.setxattr(probe, *ATTRIBUTE)
        except OSError as e:
            return f"the test directory's file system refuses user attributes: {e}"
        if shutil.which("setfacl") is None:
            return "setfacl is not installed"
        acl = subprocess.run(["setfacl", "-m", f"u:{NOBODY}:r--", probe], capture_output=True)
        if acl.returncode != 0:
            return "the test directory's file system refuses ACLs: " + acl.stderr.decode().strip()
    return None


def listing(*expected, directory="."):
    """A check that `directory` (the case's own by default) holds exactly these
    names: nothing was created beside them, no temporary file is left."""
    def check(cwd):
        names = sorted(os.listdir(os.path.join(cwd, directory)))
        return None if names == sorted(expected) else f"{directory} holds {names}"
    return check


def run(cases):
    binary = os.path.abspath(sys.argv[1])
    names = [c.name for c in cases]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        print(f"duplicate case names: {sorted(duplicates)}")
        sys.exit(1)
    failures = 0
    skipped = 0
    for case in cases:
        reason = _windows_skip(case) if WINDOWS else None
        if not reason and _runs_out_of_memory(case) and _is_sanitized(binary):
            reason = ("memory cannot be made to run out: a sanitized binary reserves more "
                      "address space than a limit (RLIMIT_AS) would allow")
        if not reason and case.needs:
            reason = case.needs()
        if not reason and case.mounts:
            reason = mount_problem()
        if reason:
            skipped += 1
            print(f"SKIP {case.name}: {reason}")
            continue
        problem = run_case(binary, case)
        if problem:
            failures += 1
            print(f"FAIL {case.name}\n{problem}")
    print(f"{len(cases) - failures - skipped} passed, {failures} failed, {skipped} skipped")
    sys.exit(1 if failures else 0)
