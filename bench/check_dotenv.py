#!/usr/bin/env python3
"""What a user would write instead of `varsmith check SCHEMA ENVFILE`:
python-dotenv for the env file, PyYAML (its C loader where present) for the
schema, and a few lines of type checks."""

import re
import sys

import yaml
from dotenv import dotenv_values

INT = re.compile(r"[+-]?[0-9]+\Z")


def fits(type_name, value):
    if type_name in ("int", "integer"):
        return value is not None and INT.match(value) is not None
    if type_name in ("bool", "boolean"):
        return value is not None and value.lower() in ("true", "false")
    return True


def main(schema_path, env_path):
    with open(schema_path, "rb") as f:
        schema = yaml.load(f, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader)) or {}
    env = dotenv_values(env_path)
    errors = 0
    for key in sorted(schema):
        type_name = str(schema[key]).lower()
        if key not in env:
            print("error: missing required key: " + key)
            errors += 1
        elif not fits(type_name, env[key]):
            print("error: key '%s' has invalid value '%s'" % (key, env[key]))
            errors += 1
    for key in sorted(env):
        if key not in schema:
            print("warning: extra key not in schema: " + key)
    print("failed" if errors else "passed")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
