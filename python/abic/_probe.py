"""The size search: the width, height and kind of a stream whose size was lost."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable, List, Optional, Sequence

from . import _abic

__all__ = ["SizeCandidate", "find_size"]


@dataclass(frozen=True)
class SizeCandidate:
    """One size a stream may have been made with.

    proved:   the stream decodes at this size without running short and
              re-encodes to its very bytes.  False for a partial reading
              (a stream another coder wrote, or one cut short): a hint only.
    preferred: of a raster that reads both as bilevel (4 x n lines) and as
              gray (n rows), the likelier reading.
    line_correlation: how much neighbouring lines agree (-1 .. 1); images
              hold together from one line to the next, noise does not.
    black_pels: black pixels of the decoded raster; 0 for a blank page.
    """

    width: int
    height: int
    gray: bool
    proved: bool
    preferred: bool
    line_correlation: float
    black_pels: int


def find_size(data: Any, *, widths: Optional[Sequence[int]] = None, max_lines: int = 65536,
              threads: int = 0, exhaustive: bool = False,
              stop_at_first: bool = False,
              progress: Optional[Callable[[int, int], Optional[bool]]] = None
              ) -> List[SizeCandidate]:
    """The sizes that reproduce a stream, most image-like first.

    data:      the stream, any contiguous buffer, read in place.
    widths:    the widths to try; default: the usual page widths (fax 1728,
               A5 to A3 and Letter at 72 to 600 dpi), then every width from
               400 to 5200.
    max_lines: give up on a width after this many lines (4 per gray row).
    threads:   threads of the search's own; 0 is one per core.
    exhaustive: decode every width to the end, setting none aside early.
    stop_at_first: stop once one size is proved.
    progress:  called as progress(done, total) after each width, with the
               widths done and to do in all (total grows if the search
               decodes the widths it set aside again), one call at a time,
               with the GIL held, from one of the search's threads.  False
               (any false value but None) stops the search, which returns
               what it proved so far; None or a true value goes on.  An
               exception it raises stops the search and is raised again by
               find_size.

    Proved sizes first (a raster of 4 x n lines gives a bilevel and a gray
    candidate, one of them `preferred`); when none is proved, up to three
    partial readings.  Empty for a stream of fewer than 2 bytes.  The GIL is
    released while searching.  Ctrl-C (KeyboardInterrupt, or whatever a
    signal handler raises) stops the search once the widths in hand are
    decoded, and is raised after its threads have ended.  Raises ValueError for widths
    out of range, TypeError for a progress that is not callable.
    """
    found = _abic.find_size(data, None if widths is None else list(widths), max_lines, threads,
                            exhaustive, stop_at_first, progress)
    return [SizeCandidate(*candidate) for candidate in found]
