"""The channel tests: varsmith as a user gets it through npm, pre-commit,
install.sh, the CI action and the container image, each through its real
client and against servers on 127.0.0.1 only, compared with the native build.
Usage: main.py DIST NATIVE_BINARY (DIST: what scripts/release wrote)."""

import os
import sys
import tempfile
from types import SimpleNamespace

import action_test
import container_test
import installer_test
import npm_test
import precommit_test
from common import Results, registry, run_examples, version, web_server


def main():
    results = Results()
    with tempfile.TemporaryDirectory(prefix="varsmith-channels-") as scratch:
        ctx = SimpleNamespace(dist=os.path.abspath(sys.argv[1]), native=os.path.realpath(sys.argv[2]),
                              version=version(), scratch=scratch)
        ctx.expected = run_examples([ctx.native])
        if os.environ.get("VARSMITH_CHANNELS_LOOPBACK_ONLY"):
            with open("/proc/self/net/dev", encoding="ascii") as f:
                interfaces = sorted(line.split(":")[0].strip() for line in f.readlines()[2:])
            results.expect("the network namespace has loopback alone", ["lo"], interfaces)
        with registry(os.path.join(scratch, "registry")) as (ctx.registry, ctx.npm_env):
            print("== npm", flush=True)
            npm_test.test(results, ctx)
            print("== pre-commit", flush=True)
            precommit_test.test(results, ctx)
        releases = installer_test.releases(ctx)
        with web_server(releases, scratch) as ctx.web:
            print("== install.sh", flush=True)
            installer_test.test(results, ctx)
            print("== action.yml", flush=True)
            action_test.test(results, ctx)
        print("== Containerfile", flush=True)
        container_test.test(results, ctx)
    print(results.summary())
    sys.exit(1 if results.failed else 0)


main()
