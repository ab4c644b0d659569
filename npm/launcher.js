// Runs one of varsmith's native programs from the npm package of this
// platform: finds the binary, runs it with the arguments and the standard
// streams unchanged, and ends as it ended (its status, or its signal).
// Every bin entry of the main package is a file that calls run(NAME).
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

// process.platform and process.arch to the package that holds the binaries.
const PACKAGES = {
  "linux x64": "@varsmith/linux-x64",
  "linux arm64": "@varsmith/linux-arm64",
  "win32 x64": "@varsmith/win32-x64",
  "darwin arm64": "@varsmith/darwin-arm64",
  "darwin x64": "@varsmith/darwin-x64",
};

// Signals the program handles itself (format --in-place holds them back
// until the file is whole); the launcher must outlive it to report how it
// ended.
const SIGNALS = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"];

function fail(name, text) {
  process.stderr.write(`${name}: error: ${text}\n`);
  process.exit(2);
}

// VARSMITH_BINARY for varsmith, VARSMITH_LSP_BINARY for varsmith-lsp: each
// program its own, so that one set for the command does not start the
// command in place of the server.
function overrideVariable(name) {
  return `${name.replace(/-/g, "_").toUpperCase()}_BINARY`;
}

function binaryPath(name) {
  const override = process.env[overrideVariable(name)];
  if (override) return override;
  const platform = `${process.platform} ${process.arch}`;
  const pkg = PACKAGES[platform];
  const fromSource = "build it from source instead (see the README of varsmith)";
  if (pkg === undefined) {
    const known = Object.keys(PACKAGES).join(", ");
    fail(name, `no binary for ${platform}: the npm packages hold binaries for ${known} only; ${fromSource}`);
  }
  const file = `${pkg}/bin/${name}${process.platform === "win32" ? ".exe" : ""}`;
  try {
    return require.resolve(file);
  } catch {
    // The package of this platform is there but lacks the program: every
    // release's package holds every program, so this one is damaged.
    if (installed(pkg)) {
      fail(name, `no ${name} for ${platform}: ${pkg} holds no ${name}; install varsmith again, or ${fromSource}`);
    }
    const others = Object.values(PACKAGES).filter((other) => other !== pkg && installed(other));
    if (others.length) {
      fail(name, `no binary for ${platform}: ${file} is not installed, as node_modules was installed for ` +
        `another platform (it has ${others.join(", ")}); install again on this machine, or ${fromSource}`);
    }
    fail(name, `no binary for ${platform}: ${pkg} is not installed: npm may have failed to fetch it, or ` +
      `optional dependencies were left out; ${reinstall()}, or ${fromSource}`);
  }
}

// What installs the platform package again, told from where this package
// is: a pre-commit hook's environment, npx's cache, a project's
// node_modules, or npm's global prefix.
function reinstall() {
  const root = path.dirname(__dirname);
  const { version } = require(path.join(root, "package.json"));
  const venv = process.env.NODE_VIRTUAL_ENV;
  if (process.env.PRE_COMMIT && venv && root.startsWith(venv + path.sep)) {
    return "run pre-commit clean, then the hooks again, so that pre-commit installs them anew";
  }
  const parts = root.split(path.sep);
  const npx = parts.lastIndexOf("_npx");
  if (npx >= 0 && npx + 1 < parts.length) {
    return `remove ${parts.slice(0, npx + 2).join(path.sep)} (npx's copy), then run npx again`;
  }
  const project = path.dirname(path.dirname(root));
  if (path.basename(path.dirname(root)) === "node_modules" && fs.existsSync(path.join(project, "package.json"))) {
    return `run npm install --include=optional in ${project}`;
  }
  return `run npm install -g --include=optional varsmith@${version}`;
}

function installed(pkg) {
  try {
    require.resolve(`${pkg}/package.json`);
    return true;
  } catch {
    return false;
  }
}

// Node reopens a standard stream that it finds closed as /dev/null, for
// reading and writing; the program must find it closed as the shell left it,
// or a closed stdout would look like a successful write. A /dev/null opened
// that way by anyone else is taken as closed too: no other trace tells the two
// apart.
function closedAtStart(fd) {
  if (process.platform !== "linux") return false;
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isCharacterDevice() || stat.rdev !== fs.statSync("/dev/null").rdev) return false;
    const flags = /^flags:\s*([0-7]+)$/m.exec(fs.readFileSync(`/proc/self/fdinfo/${fd}`, "latin1"));
    return flags !== null && (parseInt(flags[1], 8) & 3) === 2;
  } catch {
    return false;
  }
}

function start(name, binary, args) {
  const closed = [1, 2].filter(closedAtStart);
  // The program names itself after argv[0]: the command the user typed,
  // not varsmith.exe.
  if (closed.length === 0) return childProcess.spawn(binary, args, { stdio: "inherit", argv0: name });
  // Node gives a child /dev/null for a stream it is told to leave out, never
  // a closed one: the shell closes it and then becomes the program.
  const script = `exec "$0" "$@" ${closed.map((fd) => `${fd}>&-`).join(" ")}`;
  return childProcess.spawn("/bin/sh", ["-c", script, binary, ...args], { stdio: "inherit" });
}

function run(name) {
  const binary = binaryPath(name);
  const ignore = () => {};
  // On POSIX a signal sent to the launcher alone is passed on; one sent to
  // the process group (Ctrl-C) reaches the program anyway, and a second
  // delivery changes nothing for it. On Windows the console sends Ctrl-C to
  // every process attached, and a kill from here would end the program at once.
  // The handlers are in place before the program starts, so that no signal
  // can end the launcher while the program runs on.
  let child;
  const forward = process.platform === "win32" ? () => ignore : (signal) => () => child && child.kill(signal);
  const handlers = SIGNALS.map((signal) => [signal, forward(signal)]);
  for (const [signal, handler] of handlers) process.on(signal, handler);
  try {
    child = start(name, binary, process.argv.slice(2));
  } catch (error) {
    fail(name, `cannot run ${binary}: ${error.message}`);
  }
  child.on("error", (error) => fail(name, `cannot run ${binary}: ${error.message}`));
  child.on("exit", (code, signal) => {
    for (const [sig, handler] of handlers) process.removeListener(sig, handler);
    if (signal === null) process.exit(code);
    // Ended by a signal: end by the same one, so that the shell sees it (130
    // for Ctrl-C). The status is what is left should it not end this process.
    process.kill(process.pid, signal);
    process.exit(128 + (os.constants.signals[signal] || 0));
  });
}

module.exports = { run, binaryPath };
