"""Converting pages of an archive: the work of each abic.archive task.

Runs on the Dask workers and imports nothing from Dask.  Each output is
written under a temporary name in its own folder and renamed into place, so
a file under its final name is always complete: a run that is stopped and
started again skips what exists and redoes the rest.
"""

from __future__ import annotations

import os
import posixpath
import secrets
from dataclasses import dataclass
from typing import Any, BinaryIO, Callable, Dict, List, Sequence, Tuple

from PIL import Image

from . import _codec
from .manifest import ManifestEntry

__all__ = ["FORMATS", "PageResult", "output_name", "convert_page", "convert_batch",
           "CONVERTED", "SKIPPED", "FAILED"]

CONVERTED, SKIPPED, FAILED = "converted", "skipped", "failed"


@dataclass(frozen=True)
class PageResult:
    name: str
    status: str  # CONVERTED, SKIPPED (its output existed) or FAILED
    reason: str = ""


def _pillow_image(entry: ManifestEntry, rows: Any) -> Image.Image:
    # Pillow unpacks the codec's packed rows itself: "1;I" turns 1 = black
    # into its own 0 = black, "L;4" spreads the 16 levels as x 17.
    mode, rawmode = ("L", "L;4") if entry.gray else ("1", "1;I")
    return Image.frombuffer(mode, (entry.width, entry.height), rows, "raw", rawmode, 0, 1)


def _resolution(entry: ManifestEntry) -> Dict[str, Any]:
    # A fax page's 204 x 196 dpi is its aspect ratio: viewers need it.
    return {} if entry.dpi is None else {"dpi": entry.dpi}


def _write_png(entry: ManifestEntry, rows: Any, out: BinaryIO) -> None:
    _pillow_image(entry, rows).save(out, format="PNG", **_resolution(entry))


def _write_tiff(entry: ManifestEntry, rows: Any, out: BinaryIO) -> None:
    compression = "tiff_adobe_deflate" if entry.gray else "group4"
    _pillow_image(entry, rows).save(out, format="TIFF", compression=compression,
                                    **_resolution(entry))


def _write_netpbm(entry: ManifestEntry, pixels: Any, out: BinaryIO) -> None:
    # PBM rows are the codec's packed bilevel rows (1 = black, padded to a
    # byte); a PGM of maxval 15 holds the gray values themselves (0 = black).
    if entry.gray:
        out.write(b"P5\n%d %d\n15\n" % (entry.width, entry.height))
    else:
        out.write(b"P4\n%d %d\n" % (entry.width, entry.height))
    out.write(memoryview(pixels))


@dataclass(frozen=True)
class _Format:
    suffixes: Tuple[str, str]  # for a bilevel page, for a gray one
    packed_gray: bool  # whether the writer takes gray pages as packed rows
    write: Callable[[ManifestEntry, Any, BinaryIO], None]


FORMATS: Dict[str, _Format] = {
    "png": _Format((".png", ".png"), True, _write_png),
    "tiff": _Format((".tif", ".tif"), True, _write_tiff),
    "pbm": _Format((".pbm", ".pgm"), False, _write_netpbm),
}


def output_name(entry: ManifestEntry, to: str) -> str:
    """The output's path relative to the output folder, '/'-separated.

    The stream's name with its suffix replaced.  As tar does, an absolute
    name loses its root and leading '..' steps are dropped, so that every
    output lands inside the output folder.
    """
    name = posixpath.normpath(entry.name.replace(os.sep, "/")).lstrip("/")
    parts = name.split("/")
    while parts and parts[0] in ("..", "."):
        parts.pop(0)
    stem = posixpath.splitext("/".join(parts))[0] if parts else "_"
    return stem + FORMATS[to].suffixes[entry.gray]


def _write_atomically(path: str, write: Callable[[BinaryIO], None]) -> None:
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    # O_EXCL under a name no other writer picks; mode 0o666 less the umask,
    # as the final file would get from open().
    temporary = os.path.join(
        folder, f".{os.path.basename(path)}.{os.getpid()}.{secrets.token_hex(4)}.part")
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    try:
        with os.fdopen(handle, "wb") as out:
            write(out)
            # On disk before the rename: after a crash a file under its final
            # name could otherwise be empty, and a resumed run would skip it.
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def convert_page(entry: ManifestEntry, out_dir: str, to: str) -> PageResult:
    """Converts one stream; any failure becomes a FAILED result with its reason."""
    form = FORMATS[to]
    target = os.path.join(out_dir, output_name(entry, to))
    if os.path.exists(target):
        return PageResult(entry.name, SKIPPED)
    try:
        with open(entry.path, "rb") as source:
            stream = source.read()
        packed = form.packed_gray or not entry.gray
        pixels = _codec.decode(stream, entry.width, entry.height, entry.gray, packed=packed,
                               strict=True)
        _write_atomically(target, lambda out: form.write(entry, pixels, out))
    except Exception as failure:  # a page's failure must not stop the batch
        reason = str(failure) if isinstance(failure, (OSError, ValueError)) else repr(failure)
        return PageResult(entry.name, FAILED, reason or type(failure).__name__)
    return PageResult(entry.name, CONVERTED)


def convert_batch(entries: Sequence[ManifestEntry], out_dir: str, to: str) -> List[PageResult]:
    """Converts a batch of pages, one result each, in order."""
    return [convert_page(entry, out_dir, to) for entry in entries]
