#!/usr/bin/env python3
"""Pairs benchmark results: a benchmark whose name contains "_Ours" is shown
beside the one named with "_Base" in its place (the yardstick from the same
run), and beside each "_Base<Variant>" as a row of its own. Every row names
its yardstick; a ratio above 3x carries the reason it stands. Each figure is the median of the run's repetitions (the plain figure
when a benchmark ran once). Unpaired benchmarks are listed after, with what
their counters say (a tick's share of the 40 ms tick among them)."""
import json
import sys

TICK_MS = 40.0

# The yardstick of each pair, by the first matching name prefix.
YARDSTICKS = [
    ("AnimatePlain", "canvas drawTexture of the same quads"),
    ("AnimateTransformed", "canvas drawTextureFree of the same quads"),
    ("AtlasPlace", "shelf packer"),
    ("Sprites1k", "minimal GLES2 batcher"), ("Sprites10k", "minimal GLES2 batcher"),
    ("Glyphs2k", "minimal GLES2 batcher"), ("Record10kSprites", "minimal batcher recording"),
    ("IntInsert", "std::unordered_map"), ("IntLookup", "std::unordered_map"),
    ("StringInsert", "std::unordered_map"), ("StringLookup", "std::unordered_map"),
    ("ResourceName", "std::unordered_map"),
    ("DrawFrame", "the same drawing from C++ on the canvas"),
    ("GameWorldTargeting", "plain game-sprite cycle"),
    ("SpritesWalkIntoWalls", "the same walk without collision"),
    ("Frames", "zlib inflate"), ("PathSearch", "A* (binary heap, stamps)"),
    ("MapBuild", "zlib inflate + one tile pass"), ("Monitor", "std::recursive_mutex"),
    ("ObjectCreateFree", "malloc/free"), ("ObjectBatch", "malloc/free"),
    ("LinearForce", "flat-array floor, same arithmetic"), ("ColourFader_", "flat-array floor, same arithmetic"),
    ("Scaler", "flat-array floor, same arithmetic"), ("Rotator", "flat-array floor, same arithmetic"),
    ("DeflectorPlane", "flat-array floor, same arithmetic"),
    ("ColourFader2", "none yet (no same-work floor)"), ("ColourImage", "none yet (no same-work floor)"),
    ("ColourInterpolator", "none yet (no same-work floor)"), ("DirectionRandomiser", "none yet (no same-work floor)"),
    ("ColourFading", "none yet (no same-work floor)"), ("Movement", "none yet (no same-work floor)"),
    ("Revolution", "none yet (no same-work floor)"), ("ScaleInterpolator", "none yet (no same-work floor)"),
    ("ParticleStep", "flat-array loop, same arithmetic"),
    ("RenderQuads", "canvas recording the same quads"), ("CompileScript", "line reader"),
    ("TemplateFile200", "raw read of the file"), ("Effects2D50", "canvas recording the same quads"),
    ("RukConvert", "memcpy of the output"), ("EventDelivery", "std::deque + direct calls"),
    ("QuestTranslate", "copying scan"), ("Index5000", "unordered_map + fread/fwrite"),
    ("LoaderWait", "plain decoding thread"), ("Transfer8MB", "blocking loopback sockets"),
    ("PassTime", "one bare wait + pause"), ("SpritesDraw", "canvas recording the same quads"),
    ("Utf8ToUtf16", "ICU"), ("Utf16ToUtf8", "ICU"), ("VersionCall", "Lua 5.4 C call"),
    ("Utf8Encode", "byte-copy loop"), ("Utf8Decode", "byte-copy loop"),
    ("ComparatorSort", "insertion sort, native comparator"),
    ("TerrainTableBuild", "one canvas, tile by tile"), ("TerrainFrame", "visible tiles recorded each frame"),
    ("Receive", "frame splitter + XOR"), ("Codec", "memcpy + byte-swap reader"),
    ("UiHashtable", "std::unordered_map"), ("UiVector", "std::vector"),
    ("DepthOrder", "sort sprites + merge into map objects"),
    ("Png", "libpng, Adler-32 skipped as ours does"),
]

# Why a ratio above 3x stands, by the first matching name prefix.
REASONS = [
    ("Transfer8MB", "the service reads one 20,480-byte area per socket and pass"),
    ("PassTime", "a pass waits its 5 ms and pauses 10 ms by design"),
    ("ComparatorSort", "the sort is an insertion sort calling the script per comparison"),
    ("IntLookup", "runtime tables hash boxed keys through the object protocol"),
    ("IntInsert", "runtime tables box every key and grow by rehashing chains"),
    ("Utf8ToUtf16", "ours builds a runtime string object and validates each sequence"),
    ("Utf16ToUtf8", "ours builds a runtime byte array and validates each surrogate"),
    ("UiVector", "a GVector holds at most 32,767 elements and searches linearly"),
    ("AtlasPlace", "waste-driven placement with merge plans packs pages fuller than a shelf"),
    ("TemplateFile200", "the yardstick only reads bytes; ours parses and builds 200 templates"),
    ("CompileScript", "the yardstick only splits lines; ours compiles them"),
    ("LinearForce", "particles are a linked list of 112-byte records; the floor walks flat arrays"),
    ("Scaler", "particles are a linked list of 112-byte records; the floor walks flat arrays"),
    ("Rotator", "particles are a linked list of 112-byte records; the floor walks flat arrays"),
    ("DeflectorPlane", "particles are a linked list of 112-byte records; the floor walks flat arrays"),
    ("RenderQuads", "ours builds each billboard's corners from its place, size and turn; the yardstick's are given"),
    ("RukConvert", "a palette look-up per pixel against a plain copy"),
    ("Record10kSprites", "goal 2x, not yet met"),
    ("LoaderWait", "the longest wait is one decode's time on a loaded machine"),
]


def lookup(table, name):
    short = name[3:] if name.startswith("BM_") else name
    for prefix, text in table:
        if short.startswith(prefix):
            return text
    return "-"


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


def show_ms(ms):
    for unit, scale in (("s", 1e3), ("ms", 1.0), ("us", 1e-3), ("ns", 1e-6)):
        if abs(ms) >= scale or unit == "ns":
            return f"{ms / scale:10.3g} {unit:<2}"


def show_time(b):
    return show_ms(to_ms(b))


def main(paths):
    rows, order = load(paths)
    print()
    print("time ratio = our time / the yardstick's time for the same work: lower is better,")
    print("1.00 is as fast, 2.00 twice as slow, 0.50 twice as fast.")
    print("throughput ratio = our items per second / the yardstick's: higher is better.")
    print()
    print(f"{'benchmark':58} {'ours':>13} {'yardstick':>13} {'time ratio':>10} {'throughput':>10}  yardstick")
    for name in order:
        if "_Ours" not in name:
            continue
        ours = rows[name]
        prefix, _, suffix = name.partition("_Ours")
        bases = [n for n in order if n.startswith(prefix + "_Base") and n.endswith(suffix) and n != name]
        if not bases:
            print(f"{name:58} {show_time(ours)} {'-':>13} {'-':>10} {'-':>10}  {lookup(YARDSTICKS, name)}")
            continue
        for base_name in bases:
            base = rows[base_name]
            variant = base_name[len(prefix) + len("_Base"):len(base_name) - len(suffix)] if suffix else \
                base_name[len(prefix) + len("_Base"):]
            y = to_ms(base)
            ratio = to_ms(ours) / y if y else float("nan")
            tput = "-"
            if ours.get("items_per_second") and base.get("items_per_second"):
                tput = f"{ours['items_per_second'] / base['items_per_second']:.3f}"
            label = "libpng checking the Adler-32" if variant == "Adler" else \
                lookup(YARDSTICKS, name) + (f" ({variant})" if variant else "")
            if ratio > 3.0:
                label += f"; over 3x: {lookup(REASONS, name)}"
            shown = name if not variant else f"{name} vs {variant}"
            print(f"{shown:58} {show_time(ours)} {show_time(base)} {ratio:10.3f} {tput:>10}  {label}")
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
