"""abic.archive on Dask, over loopback or in-process clusters only; and the
size manifests and output names it works from."""

import os
import pathlib
import subprocess
import sys

import numpy
import pytest
from dask.distributed import Client
from PIL import Image

import abic
from abic import archive
from abic.conversion import output_name
from abic.manifest import ManifestEntry, ManifestError, read_manifest
from conftest import make_page

PAGES = [  # name, width, height, gray
    ("p0.abic", 97, 40, False), ("sub/p1.abic", 64, 33, False), ("sub/deeper/p2.abic", 1, 7, False),
    ("p3.abic", 61, 20, True), ("sub/p4.abic", 200, 90, False), ("p5", 9, 9, True),
]


def write_archive(folder, pages=PAGES, extra_lines=()):
    """Writes each page's stream and a manifest naming them; returns
    {name: pixels} and the manifest's path."""
    pixels = {}
    lines = []
    for seed, (name, width, height, gray) in enumerate(pages):
        pixels[name] = make_page(width, height, seed=40 + seed, gray=gray)
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(abic.encode(pixels[name], gray))
        # The first page's line carries a fax resolution, as encode writes it.
        dpi = "\tdpi=204x196" if seed == 0 else ""
        lines.append(f"{name}\t{width}\t{height}\t{'gray' if gray else 'bilevel'}{dpi}")
    manifest = folder / "sizes.tsv"
    manifest.write_text("\n".join([*lines, *extra_lines]) + "\n", encoding="utf-8")
    return pixels, manifest


def read_back(path, gray):
    """An output as abic's arrays hold it: bool True = black, or levels 0 .. 15."""
    data = path.read_bytes()
    if data.startswith((b"P4", b"P5")):
        fields = data.split(maxsplit=4 if gray else 3)
        width, height = int(fields[1]), int(fields[2])
        if gray:
            assert fields[3] == b"15"
            return numpy.frombuffer(fields[4], numpy.uint8).reshape(height, width)
        rows = numpy.frombuffer(fields[3], numpy.uint8).reshape(height, -1)
        return numpy.unpackbits(rows, axis=1)[:, :width].astype(bool)
    with Image.open(path) as image:
        array = numpy.asarray(image)
        return array // 17 if gray else ~array


@pytest.fixture(scope="module")
def client():
    with archive.local_cluster(2, processes=False) as cluster, Client(cluster) as c:
        yield c


def listening_addresses(pids):
    """The addresses that the processes' listening TCP sockets are bound to."""
    inodes = set()
    for pid in pids:
        for fd in pathlib.Path(f"/proc/{pid}/fd").iterdir():
            target = os.readlink(fd) if fd.is_symlink() else ""
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in pathlib.Path(table).read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # state LISTEN
                addresses.append(fields[1].split(":")[0])
    return addresses


@pytest.mark.skipif(not os.path.exists("/proc/net/tcp"), reason="needs Linux's /proc")
def test_the_local_cluster_listens_on_loopback_only():
    with archive.local_cluster(2) as cluster, Client(cluster) as c:
        pids = [os.getpid(), *c.run(os.getpid).values()]
        addresses = listening_addresses(pids)
    loopback = ("0100007F", "0000000000000000FFFF00000100007F", "00000000000000000000000001000000")
    assert addresses and all(a in loopback for a in addresses), addresses


def no_partial_files(folder):
    return not [p for p in pathlib.Path(folder).rglob("*.part")]


@pytest.mark.parametrize("to,suffixes", [("png", (".png", ".png")), ("tiff", (".tif", ".tif")),
                                         ("pbm", (".pbm", ".pgm"))])
def test_every_page_converts_and_reads_back(tmp_path, client, to, suffixes):
    pixels, manifest = write_archive(tmp_path / "in")
    seen = []
    summary = archive.convert(str(manifest), to, str(tmp_path / "out"), client=client, batch_size=4,
                              progress=lambda s: seen.append(s.converted))
    assert (summary.total, summary.converted, summary.skipped, summary.failures) == (6, 6, 0, [])
    assert seen[-1] == 6
    for name, width, height, gray in PAGES:
        path = tmp_path / "out" / (os.path.splitext(name)[0] + suffixes[gray])
        numpy.testing.assert_array_equal(read_back(path, gray), pixels[name])
    if to != "pbm":
        with Image.open(tmp_path / "out" / ("p0" + suffixes[0])) as image:
            assert tuple(round(v) for v in image.info["dpi"]) == (204, 196)
    assert no_partial_files(tmp_path / "out")


def test_a_second_run_redoes_only_what_is_missing(tmp_path, client):
    _, manifest = write_archive(tmp_path / "in")
    out = tmp_path / "out"
    archive.convert(str(manifest), "png", str(out), client=client)
    (out / "sub" / "p1.png").unlink()
    (out / "p0.png").write_bytes(b"kept")  # an existing output is not rewritten
    stale = out / "sub" / ".p4.png.123.abcd.part"  # a run killed while writing
    stale.write_bytes(b"partial")
    summary = archive.convert(str(manifest), "png", str(out), client=client)
    assert (summary.converted, summary.skipped, summary.failed) == (1, 5, 0)
    assert (out / "p0.png").read_bytes() == b"kept"
    assert (out / "sub" / "p1.png").exists()


def test_failing_pages_are_reported_and_the_rest_converted(tmp_path, client):
    folder = tmp_path / "in"
    folder.mkdir()
    (folder / "empty.abic").write_bytes(b"")
    _, manifest = write_archive(folder, extra_lines=[
        "missing.abic\t8\t8\tbilevel",
        "p0.abic\t97\t25\tbilevel",  # overrides the right size: bytes left over
        "empty.abic\t100\t100\tbilevel",
        "x/../p3.abic\t61\t20\tgray",  # the same output as p3.abic
    ])
    summary = archive.convert(str(manifest), "png", str(tmp_path / "out"), client=client)
    reasons = dict(summary.failures)
    assert sorted(reasons) == ["empty.abic", "missing.abic", "p0.abic", "x/../p3.abic"]
    assert "No such file" in reasons["missing.abic"]
    assert "not used" in reasons["p0.abic"]
    assert "ran short" in reasons["empty.abic"]
    assert "p3.abic" in reasons["x/../p3.abic"]
    assert summary.converted == 5 and summary.total == 9
    assert not (tmp_path / "out" / "p0.png").exists()
    assert no_partial_files(tmp_path / "out")


def test_parts_share_the_manifest_between_them(tmp_path, client):
    _, manifest = write_archive(tmp_path / "in")
    done = []
    for k in (1, 2, 3, 4):
        summary = archive.convert(str(manifest), "pbm", str(tmp_path / "out"), client=client,
                                  part=(k, 4))
        assert summary.failures == [] and summary.skipped == 0
        done.append(summary.converted)
    assert done == [2, 2, 1, 1]
    assert len([p for p in (tmp_path / "out").rglob("*.p?m")]) == 6


@pytest.mark.parametrize("text,expected", [
    ("a.abic\t8\t4\tbilevel\n", [("a.abic", 8, 4, False, None)]),
    ("# a comment\n\nb\t1\t2\tgray\tdpi=300x200\r\n", [("b", 1, 2, True, (300, 200))]),
    ("c\t3\t4\tbilevel\tnext=1\tdpi=2x\tdpi=204x196\n", [("c", 3, 4, False, (204, 196))]),
    ("a\t8\t4\tbilevel\nb\t1\t1\tgray\na\t9\t5\tgray\n",
     [("a", 9, 5, True, None), ("b", 1, 1, True, None)]),
])
def test_manifest_lines(tmp_path, text, expected):
    manifest = tmp_path / "sizes.tsv"
    manifest.write_bytes(text.encode())
    entries = read_manifest(manifest)
    assert [(e.name, e.width, e.height, e.gray, e.dpi) for e in entries] == expected
    assert all(e.path == str(tmp_path / e.name) for e in entries)


@pytest.mark.parametrize("line,words", [
    ("a 8 4 bilevel", "tabs"), ("a\t8\tfour\tbilevel", "height 'four'"),
    ("a\t-8\t4\tbilevel", "width '-8'"), ("a\t8\t0\tbilevel", "height '0'"),
    ("a\t8\t4\tcolour", "mode 'colour'"),
    ("\t8\t4\tgray", "name is empty"),
])
def test_manifest_errors_name_the_line(tmp_path, line, words):
    manifest = tmp_path / "sizes.tsv"
    manifest.write_text(f"ok\t1\t1\tgray\n{line}\n")
    with pytest.raises(ManifestError, match=f"sizes.tsv:2: .*{words}"):
        read_manifest(manifest)


@pytest.mark.parametrize("name,gray,to,expected", [
    ("a/b.abic", False, "png", "a/b.png"), ("/abs/x.abic", False, "tiff", "abs/x.tif"),
    ("../../up/x.abic", False, "png", "up/x.png"), ("noext", True, "pbm", "noext.pgm"),
    ("a/./b.c.abic", False, "pbm", "a/b.c.pbm"),
])
def test_output_names_stay_inside_the_output_folder(name, gray, to, expected):
    assert output_name(ManifestEntry(name, name, 1, 1, gray), to) == expected


def run_cli(*arguments):
    return subprocess.run([sys.executable, "-m", "abic.archive", *arguments],
                          capture_output=True, text=True, timeout=240)


def test_command_line_on_a_local_cluster(tmp_path):
    _, manifest = write_archive(tmp_path / "in", extra_lines=["gone.abic\t8\t8\tbilevel"])
    out = tmp_path / "out"
    first = run_cli("--sizes", str(manifest), "--to", "png", "-o", str(out), "--workers", "2")
    assert first.returncode == 1, first.stderr
    assert first.stdout == ""
    assert "gone.abic: [Errno 2]" in first.stderr
    assert "7 pages: 6 converted, 0 skipped (already done), 1 failed" in first.stderr
    again = run_cli("--sizes", str(manifest), "--to", "png", "-o", str(out), "--workers", "2", "-q")
    assert "0 converted, 6 skipped" in again.stderr


def test_command_line_on_a_scheduler_address(tmp_path):
    _, manifest = write_archive(tmp_path / "in")
    with archive.local_cluster(1, processes=False) as cluster:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        run = run_cli("--sizes", str(manifest), "--to", "tiff", "-o", str(tmp_path / "out"),
                      "--scheduler", cluster.scheduler_address, "--batch", "2")
    assert run.returncode == 0, run.stderr
    assert "6 converted" in run.stderr
    assert (tmp_path / "out" / "sub" / "deeper" / "p2.tif").exists()


@pytest.mark.parametrize("arguments,words", [
    (["--workers", "0"], "at least 1"),
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], "not allowed with"),
    (["--to", "jpeg"], "invalid choice"),
    (["--part", "3/2"], "1 <= K <= N"),
])
def test_command_line_usage_errors(tmp_path, arguments, words):
    base = {"--sizes": str(tmp_path / "sizes.tsv"), "--to": "png", "-o": str(tmp_path / "out")}
    for i in range(0, len(arguments), 2):
        base.pop(arguments[i], None)
    run = run_cli(*[x for pair in base.items() for x in pair], *arguments)
    assert run.returncode == 2 and words in run.stderr


def test_command_line_without_a_manifest(tmp_path):
    run = run_cli("--sizes", str(tmp_path / "none.tsv"), "--to", "png", "-o", str(tmp_path))
    assert run.returncode == 2 and "none.tsv" in run.stderr
