"""abic.pillow: saving .abic from Pillow, abic.open, and the streams' bytes
against the `abic` tool's."""

import io
import os
import subprocess
import warnings

import numpy
import pytest
from PIL import Image

import abic
import abic.pillow
from conftest import make_page


def bilevel_image(width=203, height=77, seed=31):
    # Pillow's mode '1' holds False (0) for black: the page's ink inverted.
    return Image.fromarray(~make_page(width, height, seed))


def test_bilevel_round_trip_keeps_polarity(tmp_path):
    image = bilevel_image()
    path = tmp_path / "page.abic"
    image.save(path)
    stream = path.read_bytes()
    # Black in Pillow is True (black) in abic's own arrays.
    numpy.testing.assert_array_equal(abic.decode(stream, *image.size), ~numpy.asarray(image))
    opened = abic.open(path, size=image.size, mode="1")
    assert (opened.mode, opened.size, opened.format) == ("1", image.size, "ABIC")
    assert opened.tobytes() == image.tobytes()


def test_gray_levels_round_to_the_nearest_of_sixteen(tmp_path):
    ramp = Image.frombytes("L", (256, 3), bytes(range(256)) * 3)
    path = tmp_path / "ramp.abic"
    ramp.save(path)
    levels = abic.decode(path.read_bytes(), 256, 3, gray=True)
    nearest = numpy.array([min(range(16), key=lambda k: abs(17 * k - v)) for v in range(256)])
    numpy.testing.assert_array_equal(levels[0], nearest)
    opened = abic.open(path, size=(256, 3), mode="L")
    numpy.testing.assert_array_equal(numpy.asarray(opened)[2], nearest * 17)


@pytest.mark.parametrize("mode", ["RGB", "P", "I;16", "LA", "CMYK"])
def test_other_modes_are_refused_with_the_conversion(mode):
    with pytest.raises(OSError, match=r"convert\('1'\).*convert\('L'\)"):
        Image.new(mode, (8, 8)).save(io.BytesIO(), format="ABIC")


def test_image_open_does_not_claim_streams(tmp_path):
    path = tmp_path / "page.abic"
    bilevel_image().save(path)
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(path)


def test_open_is_lazy_and_starts_where_the_file_is():
    image = bilevel_image(40, 30)
    out = io.BytesIO()
    image.save(out, format="ABIC")
    source = io.BytesIO(b"header" + out.getvalue())
    source.seek(6)
    opened = abic.open(source, size=(40, 30))
    assert source.tell() == 6  # nothing read before the pixels are wanted
    assert opened.tobytes() == image.tobytes()


def test_open_warns_of_a_stream_that_ran_short():
    out = io.BytesIO()
    bilevel_image(40, 30).save(out, format="ABIC")
    opened = abic.open(io.BytesIO(out.getvalue()), size=(40, 60))
    with pytest.warns(abic.ShortStreamWarning):
        opened.load()


def test_open_applies_the_decompression_bomb_check(monkeypatch):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)
    stream = io.BytesIO(b"\0" * 16)
    with pytest.warns(Image.DecompressionBombWarning) as caught:
        abic.open(stream, size=(40, 30))
    assert caught[0].filename == __file__  # the caller's line, not the package's
    with pytest.warns(Image.DecompressionBombWarning) as caught:
        abic.pillow.open(stream, size=(40, 30))
    assert caught[0].filename == __file__
    with pytest.raises(Image.DecompressionBombError):
        abic.open(stream, size=(50, 41))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        abic.open(stream, size=(40, 25))


@pytest.mark.parametrize("mode,size", [("RGB", (8, 8)), ("1", (0, 8)), ("L", (8, -1))])
def test_open_refuses_bad_modes_and_sizes(mode, size):
    with pytest.raises(ValueError):
        abic.open(io.BytesIO(b""), size=size, mode=mode)


TOOL = os.environ.get("ABIC_TOOL")


@pytest.mark.skipif(not TOOL, reason="the abic tool was not built")
@pytest.mark.parametrize("mode,tool_options", [("1", []), ("L", ["--gray", "--quantize"])])
def test_streams_match_the_tool(tmp_path, mode, tool_options):
    if mode == "1":
        image = bilevel_image(1728, 300)
    else:
        rng = numpy.random.default_rng(32)
        image = Image.fromarray(rng.integers(0, 256, size=(120, 333), dtype=numpy.uint8))
    netpbm = tmp_path / ("page.pbm" if mode == "1" else "page.pgm")
    image.save(netpbm)
    by_tool = tmp_path / "tool.abic"
    subprocess.run([TOOL, "encode", "-q", *tool_options, str(netpbm), str(by_tool)], check=True)
    by_pillow = io.BytesIO()
    image.save(by_pillow, format="ABIC")
    assert by_pillow.getvalue() == by_tool.read_bytes()
