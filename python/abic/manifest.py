"""Size manifests: the width, height and kind of each stream in an archive.

A stream records no size, so `abic encode --sizes FILE` writes one line per
stream, and `abic decode --sizes FILE` and abic.archive read them.  The
format, UTF-8 text:

    name<TAB>width<TAB>height<TAB>mode[<TAB>further fields...]

width and height are 1 or more; mode is `bilevel` or `gray`; a relative
name is relative to the manifest's folder; empty lines and lines starting
with `#` are ignored.  Of the fields after mode, `dpi=XxY` gives the
resolution; others are ignored.  A later line for the same name overrides an earlier one
(a run appended to a manifest re-states its sizes).
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple, Union

__all__ = ["ManifestEntry", "ManifestError", "read_manifest"]

_MODES = {"bilevel": False, "gray": True}


@dataclass(frozen=True)
class ManifestEntry:
    """One stream: its name as written, its path, and what decoding needs."""

    name: str
    path: str
    width: int
    height: int
    gray: bool
    dpi: Optional[Tuple[int, int]] = None  # (x, y) dots per inch, when the manifest says


class ManifestError(ValueError):
    """A manifest line that cannot be read; the message names file and line."""


def _parse_size(field: str, what: str, where: str) -> int:
    if not (field.isascii() and field.isdigit() and int(field) >= 1):
        raise ManifestError(f"{where}: {what} {field!r} is not a whole number of 1 or more")
    return int(field)


def _parse_dpi(fields: Sequence[str]) -> Optional[Tuple[int, int]]:
    # Readers ignore further fields they do not understand, a malformed
    # resolution among them.
    for field in fields:
        x, separator, y = field.removeprefix("dpi=").partition("x")
        if field.startswith("dpi=") and separator and x.isdigit() and y.isdigit() \
                and x.isascii() and y.isascii() and int(x) > 0 and int(y) > 0:
            return int(x), int(y)
    return None


def read_manifest(path: Union[str, os.PathLike]) -> List[ManifestEntry]:
    """Reads a manifest; entries in the order names first appear.

    Raises ManifestError for a line that is not name, width, height and mode,
    OSError when the file cannot be read, UnicodeDecodeError for a file that
    is not UTF-8.
    """
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    entries: Dict[str, ManifestEntry] = {}
    with open(path, encoding="utf-8", newline="\n") as lines:
        for number, line in enumerate(lines, start=1):
            line = line.rstrip("\n").removesuffix("\r")
            if not line or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            fields = line.split("\t")
            if len(fields) < 4:
                raise ManifestError(
                    f"{where}: expected name, width, height and mode separated by tabs")
            name, width, height, mode = fields[:4]
            if not name:
                raise ManifestError(f"{where}: the name is empty")
            if mode not in _MODES:
                raise ManifestError(f"{where}: mode {mode!r} is neither 'bilevel' nor 'gray'")
            entries[name] = ManifestEntry(
                name=name, path=os.path.join(folder, name),
                width=_parse_size(width, "width", where),
                height=_parse_size(height, "height", where), gray=_MODES[mode],
                dpi=_parse_dpi(fields[4:]))
    return list(entries.values())
