#!/usr/bin/python3
"""Zips a folder into the same bytes every time: entries in sorted order,
every entry dated alike, files mode 0644, no directory entries, no extra
fields, deflated at level 9.

    make_zip.py FOLDER OUT.zip

The date is SOURCE_DATE_EPOCH when set, else the time of the last commit,
so a rebuild of the same sources dates the files alike.
"""
import os
import subprocess
import sys
import time
import zipfile


def release_time():
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "log", "-1", "--format=%ct"], capture_output=True, text=True, check=True)
        return int(out.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 315532800  # 1980-01-01, the earliest date a zip can hold


def main(folder, out):
    date_time = time.gmtime(max(release_time(), 315532800))[:6]
    names = []
    for root, dirs, files in os.walk(folder):
        for f in files:
            names.append(os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/"))
    partial = out + ".tmp"
    with zipfile.ZipFile(partial, "w") as z:
        for name in sorted(names):
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the mode below is what unzip gives
            info.external_attr = 0o100644 << 16
            with open(os.path.join(folder, name), "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(partial, out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
