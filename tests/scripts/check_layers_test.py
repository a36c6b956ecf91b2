#!/usr/bin/env python3
"""scripts/check-layers.py on small fixture trees: a clean tree passes, and each kind of layer
fault planted in it is reported with its file and line and makes the checker exit 1."""
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

ARCHITECTURE = """\
# Layers

| Folder | What it holds | May use | Qt |
|---|---|---|---|
| `base/` | the lowest layer; `base/sub/` is part of it | (nothing) | none |
| `base/art/` | a higher layer inside the lowest one's folder | base | no widgets |
| `later/` | a layer whose folder does not exist yet | base | no widgets |
| `top/` | the window | base/art, base | any |

Text after the table, | with a pipe | that is no table row.
"""

# The clean tree: every include and link a layer is allowed, plus what looks like a fault but is
# none: a comment naming a higher target inside a link call, Qt Core and Gui where widgets are
# barred, and base/art's Qt headers, which belong to base/art and not to base around it.
CLEAN = {
    "docs/architecture.md": ARCHITECTURE,
    "base/CMakeLists.txt": """\
        add_library(vantrel_base STATIC store.cpp store.h)
        target_link_libraries(vantrel_base PUBLIC vantrel_build_settings
          # never vantrel_art: base/art draws with base, not the other way round
        )
        add_subdirectory(sub)
        add_subdirectory(art)
        """,
    "base/store.h": "#pragma once\n#include <string>\n",
    "base/store.cpp": '#include "base/store.h"\n#include "store.h"\n#include <queue>\n',
    "base/sub/CMakeLists.txt": "add_library(vantrel_base_sub STATIC scan.cpp)\n",
    "base/sub/scan.cpp": '#include "base/store.h"\n\nint scan() { return 0; }\n',
    "base/art/CMakeLists.txt": """\
        add_library(vantrel_art STATIC draw.cpp)
        target_link_libraries(vantrel_art PUBLIC Qt6::Gui
          PRIVATE vantrel_base)
        """,
    "base/art/draw.cpp": '#include "base/store.h"\n#include <QImage>\n#include <QtCore/QString>\n',
    "top/CMakeLists.txt": """\
        add_executable(vantrel-top main.cpp)
        target_link_libraries(vantrel-top PRIVATE vantrel_art vantrel_base_sub
          Qt6::Widgets Qt6::PrintSupport)
        """,
    "top/window.h": "#pragma once\n",
    "top/main.cpp": '#include "base/art/draw.h"\n#include "base/store.h"\n#include <QWidget>\n',
}

# (what is planted, files added or replaced in the clean tree, lines the checker must print)
FAULTS = [
    ("upward include from a subfolder of a layer",
     {"base/sub/scan.cpp": '#include "base/store.h"\n\n#include "top/window.h"\n'},
     ["base/sub/scan.cpp:3: base includes top (top/window.h)"]),
    ("include of the nested higher layer from the one around it",
     {"base/store.cpp": '#include "base/art/draw.h"\n'},
     ["base/store.cpp:1: base includes base/art (base/art/draw.h)"]),
    ("include of a layer not listed as usable",
     {"base/art/draw.cpp": '#include "top/window.h"\n'},
     ["base/art/draw.cpp:1: base/art includes top (top/window.h)"]),
    ("upward target link in a multi-line call",
     {"base/CMakeLists.txt": """\
        add_library(vantrel_base STATIC store.cpp store.h)
        target_link_libraries(vantrel_base
          PUBLIC vantrel_build_settings
          PRIVATE vantrel_art)
        """},
     ["base/CMakeLists.txt:4: base links base/art (vantrel_art)"]),
    ("link of an executable target of a higher layer",
     {"base/art/CMakeLists.txt": "add_library(vantrel_art STATIC draw.cpp)\n"
                                 "target_link_libraries(vantrel_art PRIVATE vantrel-top)\n"},
     ["base/art/CMakeLists.txt:2: base/art links top (vantrel-top)"]),
    ("widgets header in a no-widgets layer, by class name and by module path",
     {"base/art/draw.cpp": "#include <QString>\n#include <QWidget>\n#include <QtWidgets/QLabel>\n"
                           "#include <QPrinter>\n"},
     ["base/art/draw.cpp:2: base/art includes Qt Widgets (<QWidget>)",
      "base/art/draw.cpp:3: base/art includes Qt Widgets (<QtWidgets/QLabel>)",
      "base/art/draw.cpp:4: base/art includes Qt Widgets (<QPrinter>)"]),
    ("Qt Widgets link in a no-widgets layer",
     {"base/art/CMakeLists.txt": "add_library(vantrel_art STATIC draw.cpp)\n"
                                 "target_link_libraries(vantrel_art PUBLIC Qt6::Gui Qt6::Widgets)\n"},
     ["base/art/CMakeLists.txt:2: base/art links Qt Widgets (Qt6::Widgets)"]),
    ("any Qt header in a no-Qt layer",
     {"base/store.cpp": '#include "base/store.h"\n#include <QString>\n'},
     ["base/store.cpp:2: base includes Qt (<QString>)"]),
    ("any Qt link in a no-Qt layer",
     {"base/sub/CMakeLists.txt": "add_library(vantrel_base_sub STATIC scan.cpp)\n"
                                 "target_link_libraries(vantrel_base_sub PRIVATE Qt6::Core)\n"},
     ["base/sub/CMakeLists.txt:2: base links Qt (Qt6::Core)"]),
]


class CheckLayersTest(unittest.TestCase):
    def run_checker(self, changes):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            for rel, text in {**CLEAN, **changes}.items():
                (root / rel).parent.mkdir(parents=True, exist_ok=True)
                (root / rel).write_text(textwrap.dedent(text), encoding="utf-8")
            return subprocess.run([sys.executable, str(CHECKER), str(root)],
                                  capture_output=True, text=True, check=False)

    def test_clean_tree_passes_and_notes_missing_folders(self):
        result = self.run_checker({})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("note: later/ does not exist yet; skipped", result.stdout)
        self.assertIn("check-layers: no violations", result.stdout)

    def test_each_fault_is_reported_with_file_and_line(self):
        for what, changes, expected in FAULTS:
            with self.subTest(what):
                result = self.run_checker(changes)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                reported = [line for line in result.stdout.splitlines()
                            if not line.startswith(("note:", "check-layers:"))]
                self.assertEqual(reported, expected)
                self.assertIn(f"check-layers: {len(expected)} violations", result.stdout)

    def test_table_that_is_not_an_order_is_refused(self):
        cases = [
            ("a layer using one listed below it",
             ARCHITECTURE.replace("| base | no widgets |\n| `top/`", "| top | no widgets |\n| `top/`")),
            ("an unknown Qt level", ARCHITECTURE.replace("| (nothing) | none |", "| (nothing) | gui |")),
            ("no layer table", "# Layers\n\nNone yet.\n"),
        ]
        for what, doc in cases:
            with self.subTest(what):
                self.assertNotEqual(doc, ARCHITECTURE)  # the fault really is planted
                result = self.run_checker({"docs/architecture.md": doc})
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn("docs/architecture.md", result.stderr)


if __name__ == "__main__":
    unittest.main()
