"""Whole-image coding: numpy arrays and packed rows to and from ABIC streams.

Polarity: in a bilevel image True (or 1) is black and False (0) white, the
order of PBM and fax TIFF; in a gray image 0 is black and 15 white, the
order of PGM and of PNG gray.  Pillow's mode '1' has the other bilevel
order (0 = black); abic.pillow converts.

Packed rows are the codec's own layout: row_stride(width, gray) bytes a row,
bilevel pixel x at bit 7 - (x % 8) of byte x // 8, gray pixel x in the high
nibble of byte x // 2 when x is even, the low nibble when odd.
"""

from __future__ import annotations

import warnings
from typing import Any, Optional

from . import _abic

__all__ = [
    "decode",
    "encode",
    "encode_packed",
    "row_stride",
    "StreamWarning",
    "ShortStreamWarning",
    "LongStreamWarning",
    "StreamMismatchError",
]


class StreamWarning(UserWarning):
    """The stream and the size it was decoded with disagree.

    A stream records no size: a wrong width, height or gray flag still
    decodes, into an image of noise or a cut-off page.  The stream's end
    shows it.  `bytes_past_end` counts the zero bytes read after the end (the
    stream ran short), `bytes_unused` the bytes left after the image (0 also
    when every byte was used but the coded value went on).
    """

    def __init__(self, message: str, bytes_past_end: int = 0, bytes_unused: int = 0):
        super().__init__(message)
        self.bytes_past_end = bytes_past_end
        self.bytes_unused = bytes_unused


class ShortStreamWarning(StreamWarning):
    """The stream ended before the image did: its last rows are guesses."""


class LongStreamWarning(StreamWarning):
    """The stream holds more than the image: bytes left over, or a coded
    value that goes on past the last row.  A taller image, or a gray one?"""


class StreamMismatchError(ValueError):
    """Raised instead of a StreamWarning by decode(..., strict=True).

    `warning` is the StreamWarning that would have been issued.
    """

    def __init__(self, warning: StreamWarning):
        super().__init__(str(warning))
        self.warning = warning


def row_stride(width: int, gray: bool = False) -> int:
    """Bytes in one packed row: ceil(width / 8), or ceil(width / 2) when gray."""
    return _abic.row_stride(width, gray)


def _mismatch(bytes_past_end: int, bytes_unused: int, unused_all_zero: bool) -> StreamWarning:
    if bytes_past_end > 0:
        return ShortStreamWarning(
            f"the stream ran short: {bytes_past_end} bytes read past its end as zeros, so "
            "the last rows are guesses (a truncated stream, or too large a size)",
            bytes_past_end=bytes_past_end)
    if bytes_unused > 0:
        padding = " (all zero: padding?)" if unused_all_zero else ""
        return LongStreamWarning(
            f"{bytes_unused} bytes after the image were not used{padding}: is the image taller, "
            "or gray? abic.find_size finds the size a stream was made with",
            bytes_unused=bytes_unused)
    return LongStreamWarning(
        "every byte was used, but the stream's coded value goes on past the last row: the "
        "image is larger (taller, or gray?), or another coder ended the stream")


def decode(data: Any, width: int, height: int, gray: bool = False, *, packed: bool = False,
           out: Any = None, strict: bool = False) -> Any:
    """Decodes a whole stream to a numpy array.

    data:    the stream, any contiguous buffer (bytes, bytearray, mmap, a numpy
             array), read in place.
    width, height, gray: the image's size and kind; a stream does not record
             them (abic.find_size searches for them when they are lost).
    packed:  False gives one item per pixel, shape (height, width): bool with
             True = black for a bilevel image, uint8 0 (black) .. 15 (white)
             for a gray one.  True gives the codec's packed rows, uint8 of
             shape (height, row_stride(width, gray)), with no copy; padding
             bits are 0.
    out:     a writable array to decode into instead of a new one: shape
             (height, width), bool or uint8, any strides; or for packed rows
             (height, row bytes or more) uint8 with contiguous rows.  Returned.
    strict:  raise StreamMismatchError where a StreamWarning would be issued.

    A stream that does not end where the image does still decodes, with a
    ShortStreamWarning (its end came first: the last rows are guesses) or a
    LongStreamWarning (bytes left over, or a coded value that goes on past
    the last row: the image is larger).  Raises ValueError for sizes the
    codec refuses and for an `out` of the wrong shape, TypeError for a data
    object without a buffer (its exporter's BufferError or ValueError for
    one that is not contiguous).  The GIL is released while decoding.
    """
    image, ends_exactly, bytes_past_end, bytes_unused, unused_all_zero = _abic.decode(
        data, width, height, gray, packed, out)
    if not ends_exactly:
        mismatch = _mismatch(bytes_past_end, bytes_unused, unused_all_zero)
        if strict:
            raise StreamMismatchError(mismatch)
        warnings.warn(mismatch, stacklevel=2)
    return image


def encode(array: Any, gray: bool = False) -> bytes:
    """Encodes a 2-D array of one item per pixel to a stream.

    array:   shape (height, width), read in place with any strides.  Bilevel:
             bool (True = black) or uint8 0 (white) and 1 (black).  Gray
             (gray=True): uint8 0 (black) .. 15 (white).
    Returns the stream, the bytes `abic encode` writes for the same image.
    Raises ValueError for a pixel outside its range (naming it) or sizes the
    codec refuses, TypeError for other dtypes or dimensions.  The GIL is
    released while encoding.
    """
    return _abic.encode(array, gray)


def encode_packed(data: Any, width: int, height: int, gray: bool = False, *,
                  stride: Optional[int] = None) -> bytes:
    """Encodes packed rows (the layout decode(..., packed=True) gives) to a stream.

    data:    a flat buffer of rows `stride` bytes apart (default
             row_stride(width, gray)), or a 2-D uint8 array of shape (height,
             row bytes or more) whose rows may lie further apart.  Bilevel: 1
             = black; gray: 0 = black, 15 = white.  Bits after a row's last
             pixel are ignored.  Read in place, with the GIL released.
    """
    return _abic.encode_packed(data, width, height, gray, stride)
