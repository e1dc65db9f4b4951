#!/usr/bin/python3
"""Checks a recording made with docs/setup-example.toml as any script would
read it: Python's csv module, the head's SHA-256 against hashlib, and each
value against the thermistor's formula and the pressure's two points worked
out here from the raw codes.

Usage: setup_values_check.py RECORDING SETUP
Prints what is wrong, one line each, and exits 1; silent and 0 when all holds.
"""

import csv
import hashlib
import math
import sys


def thermistor(raw):
    if raw < 1 or raw > 254:
        return None
    volts = raw * 5 / 255
    return 1 / (1 / 298.15 + math.log(volts / (5 - volts)) / 3950) - 273.15


def pressure(raw):
    volts = raw * 5 / 255
    return (volts - 0.5) * 10 / 4


def main(recording, setup):
    problems = []
    with open(setup, "rb") as f:
        setup_bytes = f.read()
    with open(recording, newline="", encoding="utf-8") as f:
        lines = f.read().split("\n")
    last_comment = max(i for i, line in enumerate(lines) if line.startswith("#"))
    head = lines[:last_comment + 1]
    sha = hashlib.sha256(setup_bytes).hexdigest()
    if f"# setup: {setup} sha256 {sha}" not in head:
        problems.append(f"no head line with the setup's path and SHA-256 {sha}")
    text = setup_bytes.decode("utf-8").rstrip("\n").split("\n")
    start = next((i for i, line in enumerate(head) if line.startswith("# setup: ")), 0) + 1
    if [line[2:] for line in head[start:start + len(text)]] != text:
        problems.append("the head does not carry the setup's text")
    if head[-1] != "# columns follow":
        problems.append(f"the last # line is {head[-1]!r}")

    rows = list(csv.DictReader(lines[last_comment + 1:]))
    expected_names = ["time_utc", "elapsed_s", "status", "outputs", "in1_raw", "in1_volts",
                      "in2_raw", "in2_volts", "note", "in1_value", "in2_value"]
    reader = csv.reader(lines[last_comment + 1:])
    header = next(reader)
    if header != expected_names:
        problems.append(f"header {header}")
    for number, fields in enumerate(reader, start=1):
        if fields and len(fields) != 11:
            problems.append(f"row {number}: {len(fields)} fields")
    if not rows:
        problems.append("no rows")
    codes = set()
    for number, row in enumerate(rows, start=1):
        for column, formula in (("in1", thermistor), ("in2", pressure)):
            raw = row[f"{column}_raw"]
            want = formula(int(raw)) if raw else None
            got = row[f"{column}_value"]
            if want is None:
                if got != "":
                    problems.append(f"row {number}: {column}_value {got!r}, expected none")
                continue
            codes.add((column, int(raw)))
            # The file's volts are rounded to 15 digits before the scale.
            if got == "" or not math.isclose(float(got), want, rel_tol=1e-9, abs_tol=1e-9):
                problems.append(f"row {number}: {column}_value {got!r}, expected {want!r}")
    if len(codes) < 10:
        problems.append(f"only {len(codes)} codes recorded: the check saw too little")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
