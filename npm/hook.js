// Runs the pre-commit hooks' batch of files in one Node process: varsmith
// once per file, in order, each failure preceded by the file's name, and the
// status of the last run that failed (as the -system hooks' shell loop does).
//   varsmith-hook format FILE...          format --in-place of each file
//   varsmith-hook check SCHEMA FILE...    check of each file, each run
//                                         preceded by the file's name
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const { binaryPath } = require("./launcher.js");

// A signal that reaches this process while a run is going is handled once
// the run has ended: the run ends by it too (Ctrl-C reaches the whole process
// group), and then so does this process, so that no run is left going.
const SIGNALS = ["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"];

function write(fd, text) {
  if (text.length) fs.writeSync(fd, text);
}

// One run: its output held back only where the file's name must come first
// on failure (format prints "Formatted: FILE" on success, which names it).
function runOne(binary, args, nameOnFailure, file) {
  const child = childProcess.spawnSync(binary, args, {
    stdio: nameOnFailure ? ["inherit", "pipe", "pipe"] : "inherit",
    maxBuffer: 1 << 30,
  });
  if (child.error) {
    write(2, `varsmith-hook: error: cannot run ${binary}: ${child.error.message}\n`);
    process.exit(2);
  }
  const status = child.signal ? 128 + (os.constants.signals[child.signal] || 0) : child.status;
  if (nameOnFailure) {
    if (status !== 0) write(1, `${file}:\n`);
    write(1, child.stdout);
    write(2, child.stderr);
  }
  if (child.signal) {
    for (const signal of SIGNALS) process.removeAllListeners(signal);
    process.kill(process.pid, child.signal);
  }
  return status;
}

const HOOKS = {
  format: (binary, files) => files.map((file) => runOne(binary, ["format", "--in-place", file], true, file)),
  check: (binary, [schema, ...files]) => {
    if (!/\.ya?ml$/.test(schema || "")) {
      write(2, "varsmith-check: give the schema in args, e.g. args: [schema.yaml]\n");
      process.exit(2);
    }
    return files.map((file) => {
      write(1, `${file}:\n`);
      return runOne(binary, ["check", schema, file], false, file);
    });
  },
};

function main([hook, ...args]) {
  if (!Object.hasOwn(HOOKS, hook || "")) {
    write(2, "usage: varsmith-hook format FILE... | varsmith-hook check SCHEMA FILE...\n");
    process.exit(2);
  }
  for (const signal of SIGNALS) process.on(signal, () => {});
  const statuses = HOOKS[hook](binaryPath("varsmith"), args);
  process.exit(statuses.filter((status) => status !== 0).pop() || 0);
}

main(process.argv.slice(2));
