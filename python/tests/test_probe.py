"""abic.find_size over the library's size search."""

import numpy
import pytest

import abic
from conftest import make_page


def test_a_page_size_comes_first():
    stream = abic.encode(make_page(1728, 300, seed=51))
    best = abic.find_size(stream, widths=[640, 1728, 1000, 2480])[0]
    assert (best.width, best.height, best.gray, best.proved) == (1728, 300, False, True)
    assert best.black_pels > 0


def test_a_gray_stream_reads_both_ways():
    # A gray raster is 4 x height bilevel lines: both readings are proved,
    # and the search says which one it believes.
    stream = abic.encode(make_page(640, 120, seed=53, gray=True), gray=True)
    found = abic.find_size(stream, widths=[640, 1728])
    readings = {(c.width, c.height, c.gray) for c in found if c.proved}
    assert {(640, 120, True), (640, 480, False)} <= readings
    assert sum(c.preferred for c in found if c.width == 640) == 1


def test_a_cut_stream_has_no_proved_size():
    stream = abic.encode(make_page(1728, 300, seed=52))
    found = abic.find_size(stream[: len(stream) // 2], widths=[1728, 2480])
    assert found and not any(c.proved for c in found)


@pytest.mark.parametrize("data", [b"", b"\x01"])
def test_streams_too_short_to_search(data):
    assert abic.find_size(data) == []


@pytest.mark.parametrize("options", [{"widths": [0]}, {"widths": [2**31]}, {"max_lines": 0}])
def test_bad_options_are_value_errors(options):
    with pytest.raises(ValueError):
        abic.find_size(b"\0" * 16, **options)
