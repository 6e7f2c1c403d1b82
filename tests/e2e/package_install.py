# SPDX-License-Identifier: MIT
"""`cmake --install` of the release build into a fresh prefix: the program in
a folder of its own, the command linking to it, the desktop entry, the
AppStream metainfo and the hicolor icons, every file under the prefix.

usage: package_install.py SOURCE_DIR APP_IDENTIFIER
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness"))
from checks import Checks, sh  # noqa: E402

SOURCE, APP_IDENTIFIER = sys.argv[1:3]
PACKAGE = "tavora-ai-desktop"
BUILD = os.path.join(SOURCE, "build", "release")
ICON_SIZES = ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "128x128@2")


def read(path, mode="r"):
    with open(path, mode) as file:
        return file.read()


def main():
    check = Checks()
    sh("cmake", "--preset", "release", cwd=SOURCE)
    sh("cmake", "--build", "--preset", "release", "-j", str(os.cpu_count() or 2), cwd=SOURCE)
    with tempfile.TemporaryDirectory() as prefix:
        sh("cmake", "--install", BUILD, "--prefix", prefix)
        manifest = read(os.path.join(BUILD, "install_manifest.txt")).split()
        outside = [path for path in manifest if not path.startswith(prefix + os.sep)]
        check("every installed file is under the prefix", manifest and not outside, outside)

        binary = os.path.join(prefix, "lib", PACKAGE, "tavora-shell")
        command = os.path.join(prefix, "bin", PACKAGE)
        check("the program is installed and executable",
              os.path.isfile(binary) and os.access(binary, os.X_OK))
        check("the command is a relative link to the program",
              os.path.islink(command) and not os.path.isabs(os.readlink(command)) and
              os.path.realpath(command) == os.path.realpath(binary),
              os.readlink(command) if os.path.islink(command) else command)

        desktop = os.path.join(prefix, "share", "applications", f"{APP_IDENTIFIER}.desktop")
        text = read(desktop) if os.path.isfile(desktop) else ""
        check("the desktop entry names the command and the icon",
              f"\nExec={PACKAGE}\n" in text and f"\nIcon={APP_IDENTIFIER}\n" in text, text)
        result = sh("desktop-file-validate", desktop, check=False)
        check("desktop-file-validate accepts the entry",
              result.returncode == 0 and "error" not in result.stdout, result.stdout)
        check("the metainfo is installed", os.path.isfile(
            os.path.join(prefix, "share", "metainfo", f"{APP_IDENTIFIER}.metainfo.xml")))

        for size in ICON_SIZES:
            icon = os.path.join(prefix, "share", "icons", "hicolor", size, "apps",
                                f"{APP_IDENTIFIER}.png")
            source = os.path.join(SOURCE, "icons", size + ("x.png" if size.endswith("@2") else ".png"))
            check(f"icon {size} is the artwork",
                  os.path.isfile(icon) and read(icon, "rb") == read(source, "rb"), icon)
    check.finish()


if __name__ == "__main__":
    main()
