#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the tables of our own tests.

Each seed is one case of a unit or end-to-end table, in the input form of its
target: a command line with its arguments joined by NUL bytes, a selector byte
and a value text, a pattern with an optional NUL and name, or a text to quote.
Files are named by the SHA-1 of their contents, as the fuzzing engine names the
inputs it keeps, so a seed found twice is written once. Run it again after a
table changes; it replaces the corpus directories whole.
"""

import hashlib
import pathlib
import re
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# A C++ string literal: raw or ordinary, with an optional encoding prefix.
LITERAL = re.compile(r'(?:u8)?R"([^(\s]*)\((.*?)\)\1"|(?:u8)?"((?:[^"\\\n]|\\.)*)"', re.S)


def decode(body):
    """The bytes of an ordinary literal's body, escapes resolved as C++ does."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11,
              "\\": 92, '"': 34, "'": 39, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8", "surrogatepass")
            i += 2 + n
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            raise ValueError(f"unknown escape \\{e}")
    return bytes(out)


def literals(text):
    """Every string literal in `text`, adjacent ones joined as the compiler joins them."""
    result = []
    last_end = None
    for m in LITERAL.finditer(text):
        value = m.group(2).encode() if m.group(2) is not None else decode(m.group(3))
        if last_end is not None and text[last_end:m.start()].strip() == "":
            result[-1] += value
        else:
            result.append(value)
        last_end = m.end()
    return result


def tests_of(path):
    """(test name, body) for each TEST/TEST_P/INSTANTIATE block of a test file."""
    text = path.read_text()
    starts = [m for m in re.finditer(r"^(?:TEST\w*)\((\w+),\s*(\w+)", text, re.M)]
    for i, m in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(text)
        yield m.group(2) if m.group(0).startswith("TEST(") else m.group(1), text[m.start():end]


def argument_lists(text):
    """The argument lists of the command-line tables: {{"a", "b"}, ...} rows."""
    row = re.compile(r'\{\{((?:\s*(?:"(?:[^"\\\n]|\\.)*"\s*)+,?)+)\}')
    return [literals(m.group(1)) for m in row.finditer(text)]


def write(target, seeds):
    directory = CORPUS / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for seed in set(seeds):
        (directory / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
    print(f"{target}: {len(set(seeds))} seeds")


def main():
    cli = ROOT / "tests" / "cli"

    # The value parsers: the first byte picks the parser, in the order of the
    # target's dispatch.
    selectors = [("OnOff", 0), ("Integer", 1), ("Unsigned", 2), ("Decimal", 3),
                 ("DurationOrCount", 5), ("Duration", 4), ("ProcessorList", 6), ("Shuffle", 7)]
    value_seeds = []
    for name, body in tests_of(cli / "value_forms_test.cc"):
        for word, selector in selectors:
            if word in name:
                value_seeds += [bytes([selector]) + text for text in literals(body)]
                break
    # The duration text table's spans, as the eight bytes the target reads.
    second = 1_000_000_000
    for span in [0, 1, 999, 1_000, 1_500, 1_000_000, 1_234_567, 500_000_000, 999_999_999,
                 second, second + second // 2, second + 1, 60 * second, 90 * second,
                 3600 * second, 3600 * second + 1, -1, -(second + second // 2),
                 2**63 - 1, -2**63]:
        value_seeds.append(bytes([8]) + struct.pack("<q", span))
    # The duration texts the formatter writes are durations to parse, too.
    value_seeds += [bytes([4]) + text for text in literals((cli / "duration_text_test.cc").read_text())]
    write("value_forms", value_seeds)

    # Patterns alone, and pattern-name pairs of the matching tables.
    pattern_text = (cli / "pattern_test.cc").read_text()
    pattern_seeds = literals(pattern_text)
    pair = re.compile(r'\{\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+),\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+),\s*(?:true|false)\s*\}')
    for m in pair.finditer(pattern_text):
        pattern_seeds.append(b"".join(literals(m.group(1))) + b"\0" + b"".join(literals(m.group(2))))
    write("pattern", pattern_seeds)

    write("quote", literals((cli / "quote_test.cc").read_text()))

    # Command lines of the option reader's table and the end-to-end cases.
    option_seeds = []
    for path in [cli / "options_test.cc", cli / "command_line_e2e_test.cc"]:
        option_seeds += [b"\0".join(args) for args in argument_lists(path.read_text())]
    write("option_reader", option_seeds)


if __name__ == "__main__":
    main()
