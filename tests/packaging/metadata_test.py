#!/usr/bin/env python3
"""Checks that the desktop entry, the AppStream file and the icons name each other.

The validators look at one file at a time; a menu entry whose icon or
executable is spelled differently from what gets installed passes them and
still shows a blank icon or fails to start.

Usage: metadata_test.py <packaging folder> <project version>
"""

import configparser
import glob
import os
import sys
import unittest
import xml.etree.ElementTree as ET

PACKAGING_DIR = ""
PROJECT_VERSION = ""


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class MetadataTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        metainfo_files = glob.glob(os.path.join(PACKAGING_DIR, "*.metainfo.xml"))
        desktop_files = glob.glob(os.path.join(PACKAGING_DIR, "*.desktop"))
        assert len(metainfo_files) == 1 and len(desktop_files) == 1, (metainfo_files, desktop_files)
        cls.metainfo_name = os.path.basename(metainfo_files[0])
        cls.desktop_name = os.path.basename(desktop_files[0])
        cls.component = ET.parse(metainfo_files[0]).getroot()
        cls.entry = read_desktop_entry(desktop_files[0])
        cls.app_id = cls.component.findtext("id")

    def test_files_are_named_after_the_id(self):
        cases = [
            ("metainfo file", self.metainfo_name, f"{self.app_id}.metainfo.xml"),
            ("desktop file", self.desktop_name, f"{self.app_id}.desktop"),
            ("launchable", self.component.findtext("launchable[@type='desktop-id']"),
             f"{self.app_id}.desktop"),
            ("icon name", self.entry["Icon"], self.app_id),
        ]
        for what, actual, expected in cases:
            with self.subTest(what=what):
                self.assertEqual(actual, expected)

    def test_small_icon_is_32_pixels_in_16_colours(self):
        with open(os.path.join(PACKAGING_DIR, "icons", "volmira-32x32.png"), "rb") as png:
            header = png.read(33)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(header[12:16], b"IHDR")
        width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
        bit_depth, colour_type = header[24], header[25]
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(colour_type, 3, "palette image expected")
        self.assertLessEqual(bit_depth, 4, "at most 16 palette entries")

    def test_exec_is_the_binary_the_metadata_provides(self):
        command = self.entry["Exec"].split()[0]
        self.assertEqual(command, self.component.findtext("provides/binary"))

    def test_newest_release_is_the_project_version(self):
        versions = [r.get("version") for r in self.component.findall("releases/release")]
        self.assertTrue(versions)
        self.assertEqual(versions[0], PROJECT_VERSION)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PACKAGING_DIR, PROJECT_VERSION = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
