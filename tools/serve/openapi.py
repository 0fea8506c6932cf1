#!/usr/bin/env python3
"""Writes the register routes of tools/serve/openapi.json from its root routes.

Each register is served at /registers/{register}/... with the routes the register of --device has
at the root; the description holds both, the former made here from the latter (the operation with
the register's path parameter first, "OnRegister" added to its operationId). --check only says
whether the file is up to date (exit 1 when not).
"""
import copy
import json
import pathlib
import sys

PREFIX = "/registers/{register}"
# The service's own routes, not a register's.
SERVICE_ROUTES = ("/registers", "/metrics", "/")
FILE = pathlib.Path(__file__).with_name("openapi.json")


def with_register_routes(doc):
    root = {p: item for p, item in doc["paths"].items() if not p.startswith(PREFIX) and p not in SERVICE_ROUTES}
    paths = dict(root)
    for path, item in root.items():
        named = copy.deepcopy(item)
        for op in named.values():
            op["operationId"] += "OnRegister"
            op["summary"] += ", on the register named"
            op["parameters"] = [{"$ref": "#/components/parameters/Register"}] + op.get("parameters", [])
        paths[PREFIX + path] = named
    for path in SERVICE_ROUTES:
        paths[path] = doc["paths"][path]
    out = dict(doc)
    out["paths"] = paths
    return out


def main():
    text = FILE.read_text(encoding="utf-8")
    made = json.dumps(with_register_routes(json.loads(text)), indent=2, ensure_ascii=False) + "\n"
    if "--check" in sys.argv[1:]:
        if made != text:
            print(f"{FILE}: the register routes are not those of the root routes: run {sys.argv[0]}", file=sys.stderr)
            return 1
        return 0
    FILE.write_text(made, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
