#!/usr/bin/env python3
"""Pairs benchmark results: a benchmark whose name contains "_Ours" is shown
beside the one named with "_Base" in its place (the yardstick from the same
run), with the ratio ours / yardstick of their real times."""
import json
import sys


def main(paths):
    rows = {}
    order = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"]
            rows[name] = b
            order.append(name)
    print(f"{'benchmark':60} {'ours':>14} {'yardstick':>14} {'ratio':>8}")
    for name in order:
        if "_Ours" not in name:
            continue
        base = rows.get(name.replace("_Ours", "_Base"))
        ours = rows[name]
        unit = ours.get("time_unit", "ns")
        o = ours["real_time"]
        if base:
            y = base["real_time"]
            ratio = o / y if y else float("nan")
            print(f"{name:60} {o:12.1f}{unit:>2} {y:12.1f}{unit:>2} {ratio:8.3f}")
        else:
            print(f"{name:60} {o:12.1f}{unit:>2} {'-':>14} {'-':>8}")
    for name in order:
        if "_Ours" in name or "_Base" in name:
            continue
        b = rows[name]
        print(f"{name:60} {b['real_time']:12.1f}{b.get('time_unit','ns'):>2}")


if __name__ == "__main__":
    main(sys.argv[1:])
