#!/usr/bin/env python3
"""Checks the layer order of docs/architecture.md against the sources and CMakeLists.txt files.

Usage: check-layers.py [ROOT]    ROOT: the tree to check (default: the repository holding this file)

The table of docs/architecture.md (columns Folder, May use, Qt) is the only statement of the order.
For every layer folder it checks each project include ("folder/..."), each target named in
target_link_libraries(...) and each Qt header and Qt6:: link. Exit 0: clean; 1: violations found;
2: the table is missing or inconsistent.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
QT_LEVELS = ("none", "no widgets", "any")
WIDGET_MODULES = ("QtWidgets", "QtPrintSupport")
# Only used when Qt's headers are not installed.
FALLBACK_WIDGET_HEADERS = {
    "QAbstractButton", "QAbstractItemView", "QAbstractScrollArea", "QAbstractSlider",
    "QAbstractSpinBox", "QApplication", "QBoxLayout", "QButtonGroup", "QCheckBox", "QComboBox",
    "QDialog", "QDialogButtonBox", "QFileDialog", "QFormLayout", "QFrame", "QGraphicsView",
    "QGridLayout", "QGroupBox", "QHBoxLayout", "QHeaderView", "QInputDialog", "QLabel", "QLayout",
    "QLineEdit", "QListView", "QListWidget", "QMainWindow", "QMenu", "QMenuBar", "QMessageBox",
    "QPageSetupDialog", "QPlainTextEdit", "QPrintDialog", "QPrintPreviewDialog", "QPrinter",
    "QPrinterInfo", "QProgressBar", "QProgressDialog", "QPushButton", "QRadioButton",
    "QScrollArea", "QScrollBar", "QSlider", "QSpinBox", "QSplitter", "QStackedWidget",
    "QStatusBar", "QStyle", "QSystemTrayIcon", "QTabWidget", "QTableView", "QTableWidget",
    "QTextBrowser", "QTextEdit", "QToolBar", "QToolButton", "QTreeView", "QTreeWidget",
    "QVBoxLayout", "QWidget",
}
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^">]+)[">]')
DEFINITION = re.compile(r'\badd_(?:library|executable)\s*\(\s*([^\s)]+)')
LINK_CALL = re.compile(r'\btarget_link_libraries\s*\(([^)]*)\)')
TOKEN = re.compile(r'[\w.+-]+(?:::[\w.+-]+)*')


def fail(message):
    print(f"check-layers: {message}", file=sys.stderr)
    sys.exit(2)


def folder_name(cell):
    return cell.strip().strip("`").strip().rstrip("/")


def read_layers(doc):
    """[(folder, may-use set, qt level)] in table order, from the table with Folder/May use/Qt."""
    header, rows = None, []
    for line in doc.read_text(encoding="utf-8").splitlines():
        if not line.lstrip().startswith("|"):
            if rows:
                break
            header = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header is None:
            names = [c.lower() for c in cells]
            header = names if {"folder", "may use", "qt"} <= set(names) else None
        elif not set("".join(cells)) <= set("-: "):
            rows.append(dict(zip(header, cells)))
    if not rows:
        fail(f"{doc}: no table with the columns Folder, May use and Qt")
    layers, seen = [], set()
    for row in rows:
        folder, qt = folder_name(row["folder"]), row["qt"].strip("` ").lower()
        uses = {folder_name(u) for u in row["may use"].split(",")} - {"", "(nothing)", "-"}
        if qt not in QT_LEVELS:
            fail(f"{doc}: {folder}: Qt is '{qt}', not one of {', '.join(QT_LEVELS)}")
        if uses - seen:
            fail(f"{doc}: {folder} may use {', '.join(sorted(uses - seen))}, not layers above it")
        layers.append((folder, uses, qt))
        seen.add(folder)
    return layers


def layer_of(path, folders):
    """The longest layer folder that path (relative, with '/') lies in, or None."""
    matches = [f for f in folders if path == f or path.startswith(f + "/")]
    return max(matches, key=len, default=None)


def widget_headers():
    """Names of the headers in the include folders of Qt Widgets and Qt Print Support."""
    dirs = []
    try:
        query = subprocess.run(["qmake6", "-query", "QT_INSTALL_HEADERS"],
                               capture_output=True, text=True, check=False)
        dirs.append(query.stdout.strip())
    except OSError:
        pass
    dirs.append("/usr/include/x86_64-linux-gnu/qt6")
    for base in filter(None, dirs):
        if os.path.isdir(os.path.join(base, "QtWidgets")):
            return {name for module in WIDGET_MODULES if os.path.isdir(os.path.join(base, module))
                    for name in os.listdir(os.path.join(base, module))}
    return FALLBACK_WIDGET_HEADERS


def qt_fault(qt, is_widgets):
    if qt == "none":
        return "Qt"
    if qt == "no widgets" and is_widgets:
        return "Qt Widgets"
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    layers = read_layers(root / "docs" / "architecture.md")
    folders = [f for f, _, _ in layers]
    allowed = {f: uses | {f} for f, uses, _ in layers}
    qt_level = {f: qt for f, _, qt in layers}
    present = [f for f in folders if (root / f).is_dir()]
    for folder in folders:
        if folder not in present:
            print(f"note: {folder}/ does not exist yet; skipped")

    sources, cmake_files = [], []
    for folder in present:
        for dirpath, dirnames, filenames in os.walk(root / folder):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                rel = (Path(dirpath) / name).relative_to(root).as_posix()
                if layer_of(rel, folders) != folder:
                    continue  # belongs to a deeper layer folder, walked on its own
                if name == "CMakeLists.txt":
                    cmake_files.append((rel, folder))
                elif name.endswith(SOURCE_SUFFIXES):
                    sources.append((rel, folder))

    violations = []
    widgets = widget_headers()
    for rel, layer in sources:
        text = (root / rel).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, header = match.groups()
            if kind == '"':
                other = layer_of(header, folders)
                if other and other not in allowed[layer]:
                    violations.append(f"{rel}:{number}: {layer} includes {other} ({header})")
            elif header.startswith("Q"):
                module = header.split("/")[0]
                is_widgets = module in WIDGET_MODULES or ("/" not in header and header in widgets)
                fault = qt_fault(qt_level[layer], is_widgets)
                if fault:
                    violations.append(f"{rel}:{number}: {layer} includes {fault} (<{header}>)")

    cmake = {rel: re.sub(r"#[^\n]*", "", (root / rel).read_text(encoding="utf-8"))
             for rel, _ in cmake_files}
    target_layer = {m.group(1): layer for rel, layer in cmake_files
                    for m in DEFINITION.finditer(cmake[rel])}
    for rel, layer in cmake_files:
        text = cmake[rel]
        for call in LINK_CALL.finditer(text):
            for token in TOKEN.finditer(call.group(1)):
                name = token.group(0)
                number = text.count("\n", 0, call.start(1) + token.start()) + 1
                qt_module = re.fullmatch(r"Qt6?::(\w+)", name)
                if qt_module:
                    fault = qt_fault(qt_level[layer], "Qt" + qt_module.group(1) in WIDGET_MODULES)
                    if fault:
                        violations.append(f"{rel}:{number}: {layer} links {fault} ({name})")
                elif name in target_layer and target_layer[name] not in allowed[layer]:
                    violations.append(f"{rel}:{number}: {layer} links {target_layer[name]} ({name})")

    for violation in violations:
        print(violation)
    checked = f"{len(sources)} sources and {len(cmake_files)} CMakeLists.txt in {len(present)} layers"
    if violations:
        print(f"check-layers: {len(violations)} violations ({checked})")
        return 1
    print(f"check-layers: no violations ({checked})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
