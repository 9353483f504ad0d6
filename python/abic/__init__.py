"""abic: ABIC streams of bilevel and 16-level gray images, for numpy and Pillow.

    import abic
    pixels = abic.decode(stream, 1728, 2376)        # bool, True = black
    stream = abic.encode(pixels)
    image = abic.open("page.abic", size=(1728, 2376), mode="1")   # Pillow

Bilevel images have True (1) = black; gray images 0 = black, 15 = white.
Pillow support comes with `import abic.pillow` (saving .abic) or abic.open;
abic.archive converts whole archives on Dask.  Nothing in the package
writes to standard output or standard error.
"""

from __future__ import annotations

from typing import Any, Tuple

from ._probe import SizeCandidate, find_size
from ._codec import (LongStreamWarning, ShortStreamWarning, StreamMismatchError, StreamWarning,
                     decode, encode, encode_packed, row_stride)

__all__ = [
    "decode",
    "encode",
    "encode_packed",
    "row_stride",
    "find_size",
    "SizeCandidate",
    "open",
    "StreamWarning",
    "ShortStreamWarning",
    "LongStreamWarning",
    "StreamMismatchError",
]


def open(fp: Any, size: Tuple[int, int], mode: str = "1") -> Any:  # noqa: A001 - Pillow's name
    """Opens a stream as a Pillow image that decodes when first used.

    fp:   a path or a binary file object positioned at the stream.
    size: (width, height); a stream records no size.
    mode: "1" for a bilevel stream, "L" for a gray one (its 16 levels as
          0, 17, ... 255).
    Applies Pillow's decompression-bomb check to `size` (Image.MAX_IMAGE_PIXELS),
    since the size comes from the caller and not from the file.
    """
    from . import pillow

    return pillow.open(fp, size, mode, _stacklevel=2)
