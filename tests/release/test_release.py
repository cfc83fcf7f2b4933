"""The release zip a pilot installs: what it holds, what its readme tells,
and that two builds of the same sources give the same bytes.

Runs scripts/release.sh with the built workbench (ZEPHEL) and module
(ZEPHEL_GAU); the gauges' names and default sizes come from the .gau itself,
read with pefile."""

import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import zipfile

import pytest

SOURCE = os.environ.get("ZEPHEL_SOURCE", ".")
ZEPHEL = os.environ.get("ZEPHEL", os.path.join(SOURCE, "build/native/tools/zephel/zephel"))
GAU = os.environ.get("ZEPHEL_GAU", os.path.join(SOURCE, "build/native/win32/Rt_Zephel.gau"))

sys.path.insert(0, os.path.join(SOURCE, "tests", "binary"))
from gau_reader import Gau  # noqa: E402


def version():
    with open(os.path.join(SOURCE, "resources", "Rt_Zephel.rc")) as f:
        return re.search(r'VALUE "ProductVersion", "([^"]+)"', f.read()).group(1)


def release(out_dir, gau=GAU, cwd=None):
    """Runs the script from `cwd` (default: here); a relative `out_dir` is read from there."""
    env = dict(os.environ, ZEPHEL=os.path.abspath(ZEPHEL), GAU=os.path.abspath(gau))
    subprocess.run([os.path.join(os.path.abspath(SOURCE), "scripts", "release.sh"), str(out_dir)], env=env,
                   check=True, capture_output=True, cwd=cwd)
    return pathlib.Path(cwd or os.getcwd()) / out_dir / f"Rt_Zephel-{version()}.zip"


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    return release(tmp_path_factory.mktemp("first"))


@pytest.fixture(scope="module")
def gauges():
    """(name, default size in mm) of every gauge, in Linkage order."""
    gau = Gau(GAU)
    return [(gau.cstr(gau.u32(h + 4)), gau.u32(h + 44)) for h in gau.gauge_headers()]


@pytest.fixture(scope="module")
def readme(built):
    with zipfile.ZipFile(built) as z:
        return z.read("Rt_Zephel_readme.txt")


def zephel(*args):
    return subprocess.run([ZEPHEL, *args], capture_output=True, text=True)


def cfg_gauges(text):
    """{gauge name: (x, y, w, h)} of a panel.cfg's Rt_Zephel lines."""
    found = {}
    for m in re.finditer(r"^gauge\d\d=Rt_Zephel!([^,\r\n]+), *(\d+), *(\d+), *(\d+), *(\d+)\r?$", text, re.M):
        found[m.group(1)] = tuple(int(v) for v in m.groups()[1:])
    return found


def test_holds_the_module_the_sample_panel_its_picture_and_the_readme(built):
    with zipfile.ZipFile(built) as z:
        assert z.namelist() == ["Gauges/Rt_Zephel.gau", "Rt_Zephel_preview.png", "Rt_Zephel_readme.txt",
                                "Sample Panel/Rt_Zephel_panel.bmp", "Sample Panel/panel.cfg"]
        with open(GAU, "rb") as f:
            assert z.read("Gauges/Rt_Zephel.gau") == f.read()
        png = z.read("Rt_Zephel_preview.png")
        assert png[:8] == b"\x89PNG\r\n\x1a\n"
        assert struct.unpack(">II", png[16:24]) == (1024, 768)
        assert z.read("Sample Panel/Rt_Zephel_panel.bmp")[:2] == b"BM"
        for info in z.infolist():
            assert info.external_attr >> 16 == 0o100644, info.filename
            assert info.date_time == z.infolist()[0].date_time


def test_two_builds_give_the_same_bytes_whatever_the_files_dates(built, tmp_path):
    # The second build starts from a module copy with another date, and is
    # made from another directory into a folder named relative to it.
    gau = tmp_path / "Rt_Zephel.gau"
    shutil.copyfile(GAU, gau)
    os.utime(gau, (1_000_000_000, 1_000_000_000))
    again = release("second", gau=str(gau), cwd=tmp_path)
    assert again == tmp_path / "second" / built.name
    assert again.read_bytes() == built.read_bytes()


def test_sample_panel_in_the_zip_reads_without_warnings(built, tmp_path, gauges):
    with zipfile.ZipFile(built) as z:
        z.extractall(tmp_path)
    r = zephel("panel", "--cfg", str(tmp_path / "Sample Panel"), "-o", str(tmp_path / "p.png"))
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    with open(tmp_path / "Sample Panel" / "panel.cfg", newline="") as f:
        assert set(cfg_gauges(f.read())) == {name for name, _ in gauges}


def test_readme_is_plain_text_with_crlf_lines_and_the_version(readme):
    assert readme.isascii()
    assert b"\n" not in readme.replace(b"\r\n", b"")
    assert b"\r" not in readme.replace(b"\r\n", b"")
    text = readme.decode("ascii")
    assert f"Rt Zephel {version()}" in text.splitlines()[0]
    assert "@VERSION@" not in text
    for part in ("INSTALLATION", "FS2000", "CFS2", "FS2002", "Back up", "panel.cfg.bak", "VERSION HISTORY",
                 "LICENCE", "CREDITS", "Rt_Zephel_preview.png", "PREVIEW PICTURE"):
        assert part in text, part
    longest = max(text.split("\r\n"), key=len)
    assert len(longest) <= 80, longest


def test_readme_names_every_gauge_with_its_size_and_panel_cfg_line(readme, gauges, built, tmp_path):
    text = readme.decode("ascii")
    pasted = cfg_gauges(text)
    for name, size in gauges:
        assert re.search(rf"^{re.escape(name)} +default size {size} mm", text, re.M), name
        assert name in pasted, f"no panel.cfg line for {name}"
    # The lines carry consecutive numbers, fit the sample panel as the
    # readme says, and read after gauge00..gauge09 without a warning.
    lines = [l for l in text.split("\r\n") if re.match(r"gauge\d\d=Rt_Zephel!", l)]
    assert [int(l[5:7]) for l in lines] == list(range(10, 10 + len(gauges)))
    with zipfile.ZipFile(built) as z:
        sample = z.read("Sample Panel/panel.cfg").decode("ascii")
    assert pasted == cfg_gauges(sample)
    size_mm = re.search(r"^size_mm=(\d+,\d+)", sample, re.M).group(1)
    assert f"size_mm={size_mm} like the sample" in " ".join(text.split())
    folder = tmp_path / "panel"
    folder.mkdir()
    existing = "".join(f"gauge{n:02d}=Cessna!Clock, {n * 10}, 0, 8\n" for n in range(10))
    (folder / "panel.cfg").write_text(f"[Window00]\nsize_mm={size_mm}\n" + existing + "\n".join(lines) + "\n")
    r = zephel("panel", "--cfg", str(folder), "-o", str(tmp_path / "pasted.png"))
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert f"{len(gauges)} of Rt_Zephel's gauges, 10 others" in r.stdout


def test_readme_gives_the_slat_threshold_the_module_keeps(readme):
    # The pilot reads "at or below 97.19 knots ... 180 km/h itself brings
    # them in"; the module sends exactly that.
    text = " ".join(readme.decode("ascii").split())
    assert "slats out at or below 97.19 knots (just under 180 km/h), in above it" in text
    for knots, event in ((97.19, "0x10210"), (180 / 1.852, "0x10211")):
        r = zephel("state", "AutoSlat_Control", "--set", f"airspeed={knots!r}", "--json")
        assert r.returncode == 0, r.stderr
        assert [e["event"] for e in json.loads(r.stdout)["key_events"]] == [event], knots
