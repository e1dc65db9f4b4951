#!/usr/bin/env python3
"""Checks 69-volmira.rules against the devices the board and its neighbours create.

The rule is evaluated the way udev does it: match keys on the device itself
(KERNEL, SUBSYSTEM...) must all hold, and the parent keys (ATTRS, KERNELS,
SUBSYSTEMS, DRIVERS) must all hold on one single device of the chain from the
node up to the root. Comparisons are exact and case-sensitive, with shell-style
globs and "|" alternatives. A key this evaluator does not know fails the test
rather than being ignored.

Usage: udev_rule_test.py <path to 69-volmira.rules>
"""

import fnmatch
import os
import re
import sys
import unittest
from dataclasses import dataclass, field

RULES_PATH = ""

DEVICE_KEYS = {"KERNEL", "SUBSYSTEM", "DRIVER", "ACTION"}
PARENT_KEYS = {"KERNELS", "SUBSYSTEMS", "DRIVERS", "ATTRS"}
ASSIGN_OPS = {"=", "+=", "-=", ":="}
MATCH_OPS = {"==", "!="}

TOKEN = re.compile(
    r'\s*(?P<key>[A-Z_]+)(?:\{(?P<attr>[^}]*)\})?\s*'
    r'(?P<op>==|!=|\+=|-=|:=|=)\s*"(?P<value>(?:[^"\\]|\\.)*)"\s*(?:,|$)')


@dataclass(frozen=True)
class Term:
    key: str
    attr: str | None
    op: str
    value: str


def parse_rules(text):
    """Returns one list of Terms per rule line; raises ValueError on bad syntax."""
    rules = []
    for number, line in enumerate(text.replace("\\\n", "").splitlines(), start=1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        terms, position = [], 0
        while position < len(line):
            token = TOKEN.match(line, position)
            if not token or token.end() == position:
                raise ValueError(f"line {number}: cannot read {line[position:]!r}")
            terms.append(Term(token["key"], token["attr"], token["op"], token["value"]))
            position = token.end()
        rules.append(terms)
    return rules


@dataclass
class Device:
    kernel: str
    subsystem: str
    driver: str = ""
    attrs: dict = field(default_factory=dict)
    parent: "Device | None" = None


def glob_matches(pattern, value):
    return any(fnmatch.fnmatchcase(value, alternative) for alternative in pattern.split("|"))


def term_holds(term, device):
    if term.key in ("KERNEL", "KERNELS"):
        actual = device.kernel
    elif term.key in ("SUBSYSTEM", "SUBSYSTEMS"):
        actual = device.subsystem
    elif term.key in ("DRIVER", "DRIVERS"):
        actual = device.driver
    elif term.key == "ACTION":
        actual = "add"
    elif term.key == "ATTRS":
        if term.attr not in device.attrs:
            return False
        # udev trims trailing whitespace off sysfs values before comparing.
        actual = device.attrs[term.attr].rstrip()
    else:
        raise ValueError(f"no evaluator for {term.key}")
    matched = glob_matches(term.value, actual)
    return matched if term.op == "==" else not matched


def rule_matches(rule, device):
    for term in rule:
        if term.op in MATCH_OPS and term.key not in DEVICE_KEYS | PARENT_KEYS:
            raise ValueError(f"no evaluator for {term.key}")
    device_terms = [t for t in rule if t.op in MATCH_OPS and t.key in DEVICE_KEYS]
    parent_terms = [t for t in rule if t.op in MATCH_OPS and t.key in PARENT_KEYS]
    if not all(term_holds(t, device) for t in device_terms):
        return False
    if not parent_terms:
        return True
    ancestor = device
    while ancestor is not None:
        if all(term_holds(t, ancestor) for t in parent_terms):
            return True
        ancestor = ancestor.parent
    return False


def usb_chain(node_kernel, node_subsystem, vendor, product, hub_attrs=None):
    """A node below a HID interface of a USB device, as sysfs shows a plugged-in board."""
    root_hub = Device("usb1", "usb", "usb", hub_attrs or {"idVendor": "1d6b", "idProduct": "0002"})
    usb_device = Device("1-1", "usb", "usb", {}, root_hub)
    if vendor is not None:
        usb_device.attrs["idVendor"] = vendor
    if product is not None:
        usb_device.attrs["idProduct"] = product
    interface = Device("1-1:1.0", "usb", "usbhid", {"bInterfaceClass": "03"}, usb_device)
    hid = Device(f"0003:{(vendor or '0000').upper()}:{(product or '0000').upper()}.0001", "hid",
                 "hid-generic", {"country": "00"}, interface)
    parent = hid if node_subsystem == "hidraw" else interface
    return Device(node_kernel, node_subsystem, "", {"dev": "243:0"}, parent)


# (description, device, whether the rule must tag it)
DEVICE_CASES = [
    ("the board's hidraw node", usb_chain("hidraw0", "hidraw", "0925", "1234"), True),
    ("the board on a later hidraw number", usb_chain("hidraw17", "hidraw", "0925", "1234"), True),
    ("another vendor's device", usb_chain("hidraw0", "hidraw", "046d", "1234"), False),
    ("another product of the same vendor", usb_chain("hidraw0", "hidraw", "0925", "1235"), False),
    ("the board's hiddev node", usb_chain("hiddev0", "usbmisc", "0925", "1234"), False),
    ("the board's USB device node itself",
     usb_chain("hidraw0", "hidraw", "0925", "1234").parent.parent.parent, False),
    ("a kernel name in upper case", usb_chain("HIDRAW0", "hidraw", "0925", "1234"), False),
    ("a kernel name with a capital", usb_chain("Hidraw0", "hidraw", "0925", "1234"), False),
    ("a vendor id written with 0x", usb_chain("hidraw0", "hidraw", "0x0925", "1234"), False),
    ("a vendor id without leading zero", usb_chain("hidraw0", "hidraw", "925", "1234"), False),
    ("vendor and product on different devices of the chain",
     usb_chain("hidraw0", "hidraw", "0925", None, {"idVendor": "1d6b", "idProduct": "1234"}), False),
    ("a device with no USB ids at all", usb_chain("hidraw0", "hidraw", None, None, {}), False),
]


def tags_added(rules, device):
    tags = set()
    for rule in rules:
        if rule_matches(rule, device):
            tags |= {t.value for t in rule if t.key == "TAG" and t.op == "+="}
    return tags


class EvaluatorTest(unittest.TestCase):
    """The evaluator itself, on rules whose outcome is known."""

    def test_reads_and_rejects_syntax(self):
        cases = [
            ('KERNEL=="hidraw*", TAG+="uaccess"', 2),
            ('KERNEL=="a", \\\n  TAG+="b"', 2),
            ('# only a comment', 0),
            ('KERNEL=="hidraw*" TAG+="uaccess"', None),
            ('KERNEL==hidraw*', None),
            ('KERNEL=="hidraw*", MODE="0666', None),
        ]
        for text, term_count in cases:
            with self.subTest(text=text):
                if term_count is None:
                    self.assertRaises(ValueError, parse_rules, text)
                else:
                    rules = parse_rules(text)
                    self.assertEqual(sum(len(r) for r in rules), term_count)

    def test_alternatives_negation_and_unknown_keys(self):
        board = usb_chain("hidraw0", "hidraw", "0925", "1234")
        cases = [
            ('KERNEL=="hiddev*|hidraw*", TAG+="x"', True),
            ('KERNEL!="hidraw*", TAG+="x"', False),
            ('SUBSYSTEMS=="usb", DRIVERS=="usbhid", TAG+="x"', True),
            ('ATTRS{idVendor}=="0925 ", TAG+="x"', False),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(rule_matches(parse_rules(text)[0], board), expected)
        with self.assertRaises(ValueError):
            rule_matches(parse_rules('ENV{ID_BUS}=="usb", TAG+="x"')[0], board)


class RuleFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(RULES_PATH, encoding="utf-8") as rules_file:
            cls.rules = parse_rules(rules_file.read())

    def test_tags_the_board_and_nothing_else(self):
        for description, device, expected in DEVICE_CASES:
            with self.subTest(device=description):
                self.assertEqual("uaccess" in tags_added(self.rules, device), expected)

    def test_grants_access_only_through_uaccess(self):
        # A mode, owner or group would open the node to every user or to a group
        # whose name differs between distributions.
        for rule in self.rules:
            for term in rule:
                with self.subTest(term=term):
                    self.assertNotIn(term.key, {"MODE", "OWNER", "GROUP", "RUN", "PROGRAM"})

    def test_usb_ids_are_written_as_sysfs_shows_them(self):
        ids = [t for rule in self.rules for t in rule
               if t.key == "ATTRS" and t.attr in ("idVendor", "idProduct")]
        self.assertEqual({t.attr for t in ids}, {"idVendor", "idProduct"})
        for term in ids:
            with self.subTest(term=term):
                self.assertRegex(term.value, r"^[0-9a-f]{4}$")

    def test_runs_before_the_rules_that_act_on_the_tag(self):
        name = os.path.basename(RULES_PATH)
        self.assertRegex(name, r"^[0-9]{2}-.+\.rules$")
        self.assertLess(name, "70-uaccess.rules")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    RULES_PATH = sys.argv.pop(1)
    unittest.main()
