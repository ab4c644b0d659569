#!/usr/bin/env python3
"""Deterministic generator of benchmark inputs for varsmith.

Every output depends only on the kind, the size and the seed, so a benchmark
run can be repeated on exactly the same bytes.

  gen_inputs.py [--seed S] env LINES OUT            realistic env file
  gen_inputs.py [--seed S] pair LINES OUT1 OUT2     two files, ~10% of keys differ
  gen_inputs.py [--seed S] schema LINES SCHEMA ENV  a schema of most keys and its env file
  gen_inputs.py [--seed S] longline BYTES OUT       one key whose value is one huge line
  gen_inputs.py [--seed S] tiny LINES OUT           many tiny distinct lines
  gen_inputs.py [--seed S] repeat LINES OUT         one key on every line
  gen_inputs.py [--seed S] bigschema KEYS SCHEMA ENV  a schema of KEYS keys and its env file

A realistic env file has upper- and lower-case keys, a few non-ASCII keys,
quoted values, spaces around "=", comment and blank lines and about 5% of
keys repeated. A schema covers about 88% of the keys with mixed types; about
0.1% of the values do not fit their type.
"""

import argparse
import random
import sys

WORDS = (
    "app api auth aws azure backend bucket cache cdn client cluster config cron "
    "database db debug deploy dns email endpoint feature flag gateway grpc host "
    "http image index kafka key log mail max metrics min mongo node oauth pool "
    "port postgres proxy queue rabbit rate redis region replica retry s3 secret "
    "sentry service session smtp stripe timeout tls token url user worker zone"
).split()
NON_ASCII_WORDS = ["größe", "café", "straße", "ключ", "naïve", "señal", "δέλτα", "ürün"]
HOSTS = ["localhost", "db.internal", "cache.example.com", "10.0.0.12", "api.example.org"]
COMMENTS = ["# --- section ---", "# database settings", "  # indented note  ",
            "# TODO: rotate", "#", "# Ünïcödé comment"]

STRING, INT, BOOL = 0, 1, 2
TYPE_NAMES = {STRING: "string", INT: "int", BOOL: "bool"}


def base36(n):
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"
    out = ""
    while True:
        n, r = divmod(n, 36)
        out = digits[r] + out
        if n == 0:
            return out


class Model:
    """The distinct keys of a file with their types and values, in file order."""

    def __init__(self, rng):
        self.rng = rng
        self.keys = []
        self.types = []
        self.values = []

    def new_key(self, serial):
        rng = self.rng
        parts = [rng.choice(WORDS) for _ in range(rng.randint(2, 4))]
        if rng.random() < 0.001:
            parts.insert(0, rng.choice(NON_ASCII_WORDS))
        key = "_".join(parts) + "_" + base36(serial)
        return key if rng.random() < 0.1 else key.upper()

    def value_for(self, kind, bad=False):
        rng = self.rng
        if kind == INT:
            return rng.choice(["80a", "1.5", "", "4 2"]) if bad else str(rng.randint(-5, 65535))
        if kind == BOOL:
            return rng.choice(["yes", "1", "on"]) if bad else rng.choice(
                ["true", "false", "True", "FALSE"])
        pick = rng.random()
        if pick < 0.3:
            return "https://%s:%d/%s" % (rng.choice(HOSTS), rng.randint(1, 9999), rng.choice(WORDS))
        if pick < 0.6:
            return "%016x" % rng.getrandbits(64)
        if pick < 0.8:
            return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
        return rng.choice(HOSTS)

    def add(self, serial, bad_rate=0.001):
        kind = self.rng.choices((STRING, INT, BOOL), (60, 25, 15))[0]
        self.keys.append(self.new_key(serial))
        self.types.append(kind)
        self.values.append(self.value_for(kind, self.rng.random() < bad_rate))

    @classmethod
    def build(cls, rng, count):
        model = cls(rng)
        for serial in range(count):
            model.add(serial)
        return model


def render_pair(rng, key, value):
    pick = rng.random()
    if pick < 0.08 and '"' not in value:
        value = '"' + value + '"'
    elif pick < 0.11 and "'" not in value:
        value = "'" + value + "'"
    elif pick < 0.12:
        value = '"  ' + value + '  "'
    spacing = rng.random()
    if spacing < 0.1:
        return "%s = %s\n" % (key, value)
    if spacing < 0.12:
        return "  %s\t=  %s  \n" % (key, value)
    return "%s=%s\n" % (key, value)


def render(rng, model, lines, repeat_rate=0.05):
    """About `lines` lines: every key of `model` once, about 5% of them a second
    time later with a fitting value, and comment and blank lines in between."""
    out = []
    count = len(model.keys)
    for i in range(count):
        r = rng.random()
        if r < 0.03:
            out.append(rng.choice(COMMENTS) + "\n")
        elif r < 0.05:
            out.append("\n" if r < 0.045 else "   \t\n")
        out.append(render_pair(rng, model.keys[i], model.values[i]))
        if i > 0 and rng.random() < repeat_rate:
            # A repeated key: an earlier one written again, with a value of
            # the right type; being later, this value is the one that counts.
            j = rng.randrange(i)
            model.values[j] = model.value_for(model.types[j])
            out.append(render_pair(rng, model.keys[j], model.values[j]))
    return out


def pairs_for(lines):
    # Comments, blank lines and repeats add about 10% to the lines.
    return max(1, int(lines / 1.1))


def write(path, chunks):
    with open(path, "wb") as f:
        f.write("".join(chunks).encode("utf-8"))


def gen_env(rng, lines, out):
    model = Model.build(rng, pairs_for(lines))
    write(out, render(rng, model, lines))


def gen_pair(rng, lines, out1, out2):
    model = Model.build(rng, pairs_for(lines))
    first = render(random.Random(rng.getrandbits(64)), model, lines, repeat_rate=0.0)
    # The second file: about 4% of the keys changed, 3% removed, 3% added.
    second = Model(rng)
    serial = len(model.keys)
    for key, kind, value in zip(model.keys, model.types, model.values):
        r = rng.random()
        if r < 0.03:
            continue
        second.keys.append(key)
        second.types.append(kind)
        second.values.append(model.value_for(kind) if r < 0.07 else value)
        if rng.random() < 0.03:
            second.add(serial, bad_rate=0.0)
            serial += 1
    write(out1, first)
    write(out2, render(rng, second, lines, repeat_rate=0.0))


def gen_schema(rng, lines, schema_out, env_out):
    model = Model.build(rng, pairs_for(lines))
    write(env_out, render(rng, model, lines))
    schema = []
    for key, kind in zip(model.keys, model.types):
        if rng.random() < 0.88:
            schema.append(yaml_entry(key, TYPE_NAMES[kind], rng))
    # A few required keys the env file lacks.
    for serial in range(max(1, len(model.keys) // 1000)):
        schema.append(yaml_entry("MISSING_" + base36(serial).upper(), "string", rng))
    write(schema_out, schema)


def yaml_entry(key, type_name, rng):
    # Keys are quoted: YAML must not read them as numbers, booleans or nulls.
    r = rng.random()
    if r < 0.05:
        type_name = type_name.capitalize()
    elif r < 0.08:
        type_name = {"int": "integer", "bool": "boolean"}.get(type_name, type_name)
    return '"%s": %s\n' % (key.replace("\\", "\\\\").replace('"', '\\"'), type_name)


def gen_longline(rng, size, out):
    alphabet = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/=-_ "
                b"\xc3\xa9")  # a two-byte character now and then
    block = bytes(rng.choice(alphabet[:-2]) for _ in range(4095)) + b"\xc3\xa9"
    with open(out, "wb") as f:
        f.write(b"huge_value=")
        written = 11
        while written + len(block) < size:
            f.write(block)
            written += len(block)
        f.write(b"x" * (size - written - 1) + b"\n")


def gen_tiny(rng, lines, out):
    # Distinct short keys in a shuffled order, values of one or two bytes.
    order = list(range(lines))
    rng.shuffle(order)
    with open(out, "wb") as f:
        chunk = []
        for n in order:
            chunk.append("%s=%d\n" % (base36(n), n % 97))
            if len(chunk) == 65536:
                f.write("".join(chunk).encode())
                chunk = []
        f.write("".join(chunk).encode())


def gen_repeat(rng, lines, out):
    with open(out, "wb") as f:
        chunk = []
        for n in range(lines):
            chunk.append("SAME_KEY=%d\n" % rng.getrandbits(20))
            if len(chunk) == 65536:
                f.write("".join(chunk).encode())
                chunk = []
        f.write("".join(chunk).encode())


def gen_bigschema(rng, keys, schema_out, env_out):
    model = Model.build(rng, keys)
    write(env_out, render(rng, model, keys, repeat_rate=0.0))
    write(schema_out, [yaml_entry(k, TYPE_NAMES[t], rng) for k, t in zip(model.keys, model.types)])


KINDS = {
    "env": (gen_env, 1),
    "pair": (gen_pair, 2),
    "schema": (gen_schema, 2),
    "longline": (gen_longline, 1),
    "tiny": (gen_tiny, 1),
    "repeat": (gen_repeat, 1),
    "bigschema": (gen_bigschema, 2),
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("kind", choices=sorted(KINDS))
    parser.add_argument("size", type=int, help="lines, keys or bytes, by kind")
    parser.add_argument("outputs", nargs="+")
    args = parser.parse_args(argv)
    generate, outputs = KINDS[args.kind]
    if len(args.outputs) != outputs:
        parser.error("%s writes %d file(s)" % (args.kind, outputs))
    generate(random.Random("%s:%d" % (args.kind, args.seed)), args.size, *args.outputs)


if __name__ == "__main__":
    main(sys.argv[1:])
