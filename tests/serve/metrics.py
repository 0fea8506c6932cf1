#!/usr/bin/env python3
"""Reads a Prometheus text exposition as Prometheus' own Python client does, and prints what it
read as JSON: {"families": {name: type}, "samples": [{"name", "labels", "value"}]}. Any text the
client cannot read fails (exit 1) with its reason."""
import json
import math
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    families, samples = {}, []
    with open(sys.argv[1], encoding="utf-8") as f:
        for family in text_string_to_metric_families(f.read()):
            families[family.name] = family.type
            for s in family.samples:
                value = s.value if math.isfinite(s.value) else str(s.value)
                samples.append({"name": s.name, "labels": s.labels, "value": value})
    json.dump({"families": families, "samples": samples}, sys.stdout)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the parser's refusal, whatever its class
        print(f"not read: {e}", file=sys.stderr)
        sys.exit(1)
