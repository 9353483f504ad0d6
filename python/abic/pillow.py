"""Pillow support: saving .abic files, and opening streams of a known size.

Importing this module registers the ABIC format's save handler and the
.abic extension, so that `image.save("page.abic")` works for images of mode
'1' (bilevel) and 'L' (each pixel rounded to the nearest of the 16 gray
levels, 0, 17, ... 255, as `abic encode --gray --quantize` does).  Other
modes are refused with the conversion to make.

A stream has no header: Image.open cannot recognise one, and no opener is
registered (it would be offered every file Pillow does not know).  Open
streams with abic.open(fp, size=(width, height), mode="1" or "L").

Pillow's mode '1' stores 0 for black; the codec's rows store 1 for black.
The raw mode "1;I" maps one to the other in both directions as Pillow packs
and unpacks, with no extra pass over the pixels.
"""

from __future__ import annotations

import warnings
from typing import Any, Tuple

import numpy
from PIL import Image, ImageFile

from . import _codec

__all__ = ["AbicImageFile", "open"]

FORMAT = "ABIC"
_BILEVEL_RAWMODE = "1;I"
# Pillow unpacks 4-bit gray by x 17, the codec's gray scale in 8 bits.
_GRAY_RAWMODE = "L;4"
# The nearest of the 16 levels for each 8-bit value: (v * 15 + 127) // 255.
_NEAREST_LEVEL = [(v * 15 + 127) // 255 for v in range(256)]


def _check_pixels(size: Tuple[int, int], stacklevel: int) -> None:
    """Pillow's decompression-bomb check, as Image.open applies it to a header.

    `stacklevel` counts from the caller of this function, as for warnings.warn.
    """
    limit = Image.MAX_IMAGE_PIXELS
    if limit is None:
        return
    pixels = size[0] * size[1]
    if pixels > 2 * limit:
        raise Image.DecompressionBombError(
            f"Image size ({pixels} pixels) exceeds limit of {2 * limit} pixels, "
            "could be decompression bomb DOS attack.")
    if pixels > limit:
        warnings.warn(
            f"Image size ({pixels} pixels) exceeds limit of {limit} pixels, "
            "could be decompression bomb DOS attack.", Image.DecompressionBombWarning,
            stacklevel=stacklevel + 1)


class AbicImageFile(ImageFile.ImageFile):
    """A stream as a Pillow image; made by abic.open, decoded on first use."""

    format = FORMAT
    format_description = "ABIC bilevel or 16-level gray stream"

    def __init__(self, fp: Any, size: Tuple[int, int], mode: str):
        # ImageFile.__init__ calls _open, which needs these.
        self._abic_size = (int(size[0]), int(size[1]))
        self._abic_mode = mode
        super().__init__(fp)

    def _open(self) -> None:
        width, height = self._abic_size
        if width < 1 or height < 1:
            raise ValueError(f"size must be at least 1 x 1, not {width} x {height}")
        self.mode = self._abic_mode
        self._size = (width, height)
        self.tile = [(FORMAT, (0, 0, width, height), self.fp.tell(), (self._abic_mode,))]


class _AbicDecoder(ImageFile.PyDecoder):
    # Reads the rest of the file itself: a stream is decoded whole.
    _pulls_fd = True

    def decode(self, buffer: bytes) -> Tuple[int, int]:
        gray = self.mode == "L"
        width, height = self.state.xsize, self.state.ysize
        rows = _codec.decode(self.fd.read(), width, height, gray, packed=True)
        self.set_as_raw(rows, _GRAY_RAWMODE if gray else _BILEVEL_RAWMODE)
        return -1, 0


def _save(im: Image.Image, fp: Any, filename: Any) -> None:
    if im.mode == "1":
        stream = _codec.encode_packed(im.tobytes("raw", _BILEVEL_RAWMODE), im.width, im.height)
    elif im.mode == "L":
        levels = numpy.asarray(im.point(_NEAREST_LEVEL))
        stream = _codec.encode(levels, gray=True)
    else:
        raise OSError(
            f"cannot write mode {im.mode} as ABIC: convert it first, im.convert('1') for a "
            "bilevel stream or im.convert('L') for 16 gray levels")
    fp.write(stream)


def open(fp: Any, size: Tuple[int, int], mode: str = "1", *,  # noqa: A001
         _stacklevel: int = 1) -> AbicImageFile:
    """See abic.open.  `_stacklevel` (2 from abic.open) is the caller whose line
    a decompression-bomb warning names, 1 being the caller of this function."""
    if mode not in ("1", "L"):
        raise ValueError(f"mode must be '1' (bilevel) or 'L' (16 gray levels), not {mode!r}")
    _check_pixels(size, _stacklevel + 1)
    return AbicImageFile(fp, size, mode)


Image.register_decoder(FORMAT, _AbicDecoder)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".abic")
