#!/usr/bin/env python3
"""Pairs benchmark results: a benchmark whose name contains "_Ours" is shown
beside the one named with "_Base" in its place (the yardstick from the same
run). Each figure is the median of the run's repetitions (the plain figure
when a benchmark ran once). Unpaired benchmarks are listed after, with what
their counters say (a tick's share of the 40 ms tick among them)."""
import json
import sys

TICK_MS = 40.0


def load(paths):
    rows = {}
    order = []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") != "median":
                    continue
                name = b["run_name"]
            else:
                name = b["name"]
                if name in rows:
                    continue
            if name not in rows:
                order.append(name)
            rows[name] = b
    return rows, order


def to_ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def show_time(b):
    return f"{b['real_time']:12.1f}{b.get('time_unit', 'ns'):>2}"


def main(paths):
    rows, order = load(paths)
    print()
    print("time ratio = our time / the yardstick's time for the same work: lower is better,")
    print("1.00 is as fast, 2.00 twice as slow, 0.50 twice as fast.")
    print("throughput ratio = our items per second / the yardstick's: higher is better.")
    print()
    print(f"{'benchmark':58} {'ours':>14} {'yardstick':>14} {'time ratio':>11} {'throughput':>11}")
    for name in order:
        if "_Ours" not in name:
            continue
        base = rows.get(name.replace("_Ours", "_Base"))
        ours = rows[name]
        if not base:
            print(f"{name:58} {show_time(ours)} {'-':>14} {'-':>11} {'-':>11}")
            continue
        y = to_ms(base)
        ratio = to_ms(ours) / y if y else float("nan")
        tput = "-"
        if ours.get("items_per_second") and base.get("items_per_second"):
            tput = f"{ours['items_per_second'] / base['items_per_second']:.3f}"
        print(f"{name:58} {show_time(ours)} {show_time(base)} {ratio:11.3f} {tput:>11}")
    others = [n for n in order if "_Ours" not in n and "_Base" not in n]
    if others:
        print()
        print("without a yardstick (share = the time as a part of one 40 ms tick):")
        for name in others:
            b = rows[name]
            note = ""
            if "Tick" in name:
                note = f"  share of the 40 ms tick: {100.0 * to_ms(b) / TICK_MS:.3f}%"
            print(f"{name:58} {show_time(b)}{note}")


if __name__ == "__main__":
    main(sys.argv[1:])
