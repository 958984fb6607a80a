#!/usr/bin/env python3
"""Writes the linker script that lays out, at the front of the text, the code a
short run executes, in the order it first runs.

Usage: order_startup_text.py EXECUTABLE MAP RUNNER_OUTPUT PACKAGE_OUTPUT [-- ARGS...]...

EXECUTABLE must be linked with -ffunction-sections and -Wl,-Map=MAP. Each
`-- ARGS` group is one run of it under valgrind's lackey (default: a default
run, -h and -test.list=.); every piece of code those runs execute is traced
back, through MAP, to the input section that holds it: a function's own section
for code compiled with function sections, an archive member's section for the
C library's and other archives' code. The sections are written, in the order
of first execution, in two parts, each an output section of its own before
.text:

- RUNNER_OUTPUT, the runner's part (runner/cmake/startup_text_order.ld, which
  every static executable of every package links): the runner's own objects
  (in the build tree under runner/, or an installed runner) and the libraries
  from outside the build tree it links (the C and C++ runtimes, RE2, libdw...);
- PACKAGE_OUTPUT, the package's part (passed to runner_add_test_executable as
  STARTUP_ORDER): everything else the executable holds, the package's own
  objects and archives of the build tree, and the code the link-time optimiser
  made of them.

Why: a page fault on these small virtual machines costs 15 to 40 µs, and the
kernel maps code in 64 KiB windows around a fault. Spread over the text as the
linker leaves it, a default run's code touches two dozen windows; together, a
handful. Rerun this when the start-up path changes much; a stale list only
places fewer sections, it never breaks the link.
"""

import bisect
import os
import re
import subprocess
import sys

DEFAULT_RUNS = [[], ["-h"], ["-test.list=."]]


def input_sections(map_path):
    """(start, end, section, file) of every input section in the map's text."""
    sections = []
    pending = None
    in_memory_map = False
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if line.startswith("Linker script and memory map"):
            in_memory_map = True
            continue
        if not in_memory_map:
            continue
        one = re.match(r"^ (\.text[^\s]*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if one:
            name, addr, size, path = one.groups()
            pending = None
        elif re.match(r"^ (\.text[^\s]*)\s*$", line):
            pending = line.strip()
            continue
        elif pending:
            cont = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            pending_name, pending = pending, None
            if not cont:
                continue
            name = pending_name
            addr, size, path = cont.groups()
        else:
            continue
        start, length = int(addr, 16), int(size, 16)
        if length:
            sections.append((start, start + length, name, path.strip()))
    sections.sort()
    return sections


def executed_blocks(executable, args):
    """Addresses of the code a run executes, in the order of first execution,
    as offsets into the executable."""
    run = subprocess.run(
        # Without chasing, each block begins where the code jumped to, so a
        # small function that a block would run straight into is seen too.
        ["valgrind", "--tool=lackey", "--trace-superblocks=yes", "--vex-guest-chase=no",
         executable, *args],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    entry = int(subprocess.check_output(["readelf", "-h", executable], text=True)
                .split("Entry point address:")[1].split()[0], 16)
    blocks = [int(line.split()[1], 16) for line in run.stderr.splitlines()
              if line.startswith("SB ")]
    if not blocks:
        sys.exit(f"order_startup_text: no code traced for {executable} {' '.join(args)}")
    base = blocks[0] - entry  # the first block is the entry point
    return [b - base for b in blocks]


def is_runners(path, build_dir):
    """Whether an input file of the map belongs to the runner's part: an object
    or archive of the build tree's runner/ folder, or anything from outside the
    build tree (system libraries, an installed runner)."""
    member = re.match(r"^(.*?)(?:\(([^)]+)\))?$", path)
    file = member.group(1) if member else path
    if ".ltrans" in path:
        return False
    absolute = os.path.normpath(os.path.join(build_dir, file))
    relative = os.path.relpath(absolute, build_dir)
    if relative.startswith(".." + os.sep) or relative == "..":
        return True
    return relative.split(os.sep)[0] == "runner"


def pattern(section, path):
    """The linker-script pattern that names one input section."""
    member = re.match(r"^(?:.*/)?([^/(]+\.a)\(([^)]+)\)$", path)
    if member:
        return f"*{member.group(1)}:{member.group(2)}({section})"
    if ".ltrans" in path:  # the link-time optimiser's output: names vary per link
        return None if section == ".text" else f"*({section})"
    if re.search(r"/crt[^/]*\.o$|/[a-z]*crt1\.o$", path):
        return None  # the start files keep their fixed place
    return f"*{os.path.basename(path)}({section})"


def main():
    if len(sys.argv) < 5 or sys.argv[4] == "--":
        sys.exit(__doc__)
    executable, map_path, runner_output, package_output = sys.argv[1:5]
    build_dir = os.path.dirname(os.path.abspath(executable))
    runs, current = [], None
    for arg in sys.argv[5:]:
        if arg == "--":
            current = []
            runs.append(current)
        elif current is not None:
            current.append(arg)
    sections = input_sections(map_path)
    starts = [s[0] for s in sections]
    order, seen, package = [], set(), set()
    for args in runs or DEFAULT_RUNS:
        for address in executed_blocks(executable, args):
            i = bisect.bisect_right(starts, address) - 1
            if i < 0 or address >= sections[i][1]:
                continue
            p = pattern(sections[i][2], sections[i][3])
            if p and p not in seen:
                seen.add(p)
                order.append(p)
                if not is_runners(sections[i][3], build_dir):
                    package.add(p)
    # The C library picks among variants of its string functions by what the
    # processor offers, and valgrind's processor offers less than most: each
    # variant of a function that ran is placed beside it.
    variants = {}
    for _, _, section, path in sections:
        m = re.match(r"^(?:.*/)?(libc\.a)\((\w+)-[^)]*\)$", path)
        if m:
            p = pattern(section, path)
            variants.setdefault((m.group(1), m.group(2)), [])
            if p not in variants[(m.group(1), m.group(2))]:
                variants[(m.group(1), m.group(2))].append(p)
    with_variants = []
    for p in order:
        with_variants.append(p)
        m = re.match(r"^\*(libc\.a):(\w+)[-.]", p)
        for v in variants.get((m.group(1), m.group(2)), []) if m else []:
            if v not in seen:
                seen.add(v)
                with_variants.append(v)
    order = with_variants
    runner_part = [p for p in order if p not in package]
    package_part = [p for p in order if p in package]
    write_script(runner_output, ".text.startup_path", runner_part,
                 "The runner's code that a short run executes")
    write_script(package_output, ".text.startup_package", package_part,
                 "The package's code that a short run executes, beside the runner's")
    print(f"{len(runner_part)} + {len(package_part)} input sections placed", file=sys.stderr)


def write_script(output, output_section, patterns, what):
    with open(output, "w") as out:
        out.write(f"/* {what},\n   in the order it first runs: written by "
                  "scripts/order_startup_text.py (which says why). */\n"
                  f"SECTIONS\n{{\n  {output_section} :\n  {{\n")
        for p in patterns:
            out.write(f"    {p}\n")
        out.write("  }\n}\nINSERT BEFORE .text;\n")


if __name__ == "__main__":
    main()
