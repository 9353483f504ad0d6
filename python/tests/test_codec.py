"""abic.decode / encode / encode_packed against numpy's own packing, the
buffers and strides they read, their errors and the stream checks."""

import ast
import mmap
import pathlib
import re
import subprocess
import sys
import textwrap
import warnings

import numpy
import pytest

import abic
from conftest import make_page

SHAPES = [(1, 1), (7, 3), (8, 8), (9, 5), (64, 1), (1, 40), (203, 61), (0, 4), (5, 0)]


def packed_gray(levels):
    """Gray pixels as the codec packs them: the even pixel in the high nibble."""
    height, width = levels.shape
    padded = numpy.zeros((height, width + width % 2), dtype=numpy.uint8)
    padded[:, :width] = levels
    return (padded[:, 0::2] << 4) | padded[:, 1::2]


@pytest.mark.parametrize("gray", [False, True], ids=["bilevel", "gray"])
@pytest.mark.parametrize("width,height", SHAPES)
def test_round_trip_and_packed_layout(width, height, gray):
    pixels = make_page(width, height, seed=width * 1000 + height, gray=gray)
    stream = abic.encode(pixels, gray=gray)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        unpacked = abic.decode(stream, width, height, gray)
        packed = abic.decode(stream, width, height, gray, packed=True)
    assert unpacked.dtype == (numpy.uint8 if gray else numpy.bool_)
    numpy.testing.assert_array_equal(unpacked, pixels)
    # numpy's big-endian bit order is the codec's: pixel x at bit 7 - x % 8, 1 = black.
    expected = packed_gray(pixels) if gray else numpy.packbits(pixels, axis=1)
    assert packed.shape == (height, abic.row_stride(width, gray))
    numpy.testing.assert_array_equal(packed, expected.reshape(packed.shape))
    assert abic.encode_packed(packed, width, height, gray) == stream
    assert abic.encode_packed(packed.tobytes(), width, height, gray) == stream


def test_bilevel_uint8_and_bool_code_alike(page):
    pixels = page(100, 30, seed=3)
    assert abic.encode(pixels.astype(numpy.uint8)) == abic.encode(pixels)


@pytest.mark.parametrize("view", [
    lambda a: a[::-1],
    lambda a: a[:, ::-1],
    lambda a: a[::2, 1::3],
    lambda a: numpy.asfortranarray(a),
    lambda a: a.T,
], ids=["rows-reversed", "columns-reversed", "sliced", "fortran", "transposed"])
@pytest.mark.parametrize("gray", [False, True], ids=["bilevel", "gray"])
def test_encode_reads_any_strides(view, gray):
    pixels = view(make_page(61, 40, seed=5, gray=gray))
    assert abic.encode(pixels, gray) == abic.encode(numpy.ascontiguousarray(pixels), gray)


def test_encode_packed_rows_further_apart(page):
    pixels = page(77, 20, seed=8)
    stream = abic.encode(pixels)
    rows = numpy.packbits(pixels, axis=1)
    wide = numpy.full((20, 16), 0xA5, dtype=numpy.uint8)  # junk after each row
    wide[:, :rows.shape[1]] = rows
    assert abic.encode_packed(wide, 77, 20) == stream
    assert abic.encode_packed(wide.tobytes(), 77, 20, stride=16) == stream
    assert abic.encode_packed(wide[:, :10], 77, 20) == stream


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview,
                                  lambda s: numpy.frombuffer(s, dtype=numpy.uint8)],
                         ids=["bytes", "bytearray", "memoryview", "ndarray"])
def test_decode_reads_any_buffer(wrap, page):
    pixels = page(50, 20, seed=9)
    stream = abic.encode(pixels)
    numpy.testing.assert_array_equal(abic.decode(wrap(stream), 50, 20), pixels)


def test_decode_reads_a_mapped_file(tmp_path, page):
    pixels = page(300, 90, seed=10)
    path = tmp_path / "page.abic"
    path.write_bytes(abic.encode(pixels))
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        numpy.testing.assert_array_equal(abic.decode(mapped, 300, 90), pixels)


@pytest.mark.parametrize("gray,packed,dtype,columns", [
    (False, False, numpy.bool_, 45), (False, False, numpy.uint8, 45),
    (True, False, numpy.uint8, 45), (False, True, numpy.uint8, 6), (True, True, numpy.uint8, 23),
], ids=["bilevel-bool", "bilevel-uint8", "gray", "bilevel-packed", "gray-packed"])
def test_decode_into_out(gray, packed, dtype, columns):
    pixels = make_page(45, 12, seed=11, gray=gray)
    stream = abic.encode(pixels, gray)
    expected = abic.decode(stream, 45, 12, gray, packed=packed)
    # A view into a larger array, rows reversed and every other column for
    # the unpacked layouts: decode writes through the strides it is given
    # and touches nothing else.
    sentinel = dtype(7)
    big = numpy.full((14, 2 * columns + 8), sentinel, dtype=dtype)
    window = (slice(1, 13), slice(4, 4 + columns)) if packed else (slice(1, 13), slice(4, 4 + 2 * columns, 2))
    out = big[window] if packed else big[window][::-1]
    assert abic.decode(stream, 45, 12, gray, packed=packed, out=out) is out
    numpy.testing.assert_array_equal(out, expected)
    outside = numpy.ones(big.shape, dtype=bool)
    outside[window] = False
    assert (big[outside] == sentinel).all()


@pytest.mark.parametrize("call,error,words", [
    (lambda s: abic.decode(s, -1, 4), ValueError, "width"),
    (lambda s: abic.decode(s, 8, 2**31), ValueError, "height"),
    (lambda s: abic.decode(s, 2**30, 1, gray=True), ValueError, ""),
    (lambda s: abic.decode("text", 8, 4), TypeError, ""),
    (lambda s: abic.decode(numpy.zeros((4, 4), numpy.uint8)[:, ::2], 8, 4), (ValueError, BufferError), ""),
    (lambda s: abic.decode(s, 8, 4, out=numpy.zeros((4, 9), bool)), ValueError, "shape"),
    (lambda s: abic.decode(s, 8, 4, out=numpy.zeros((4, 8), numpy.int32)), TypeError, "uint8"),
    (lambda s: abic.decode(s, 8, 4, gray=True, out=numpy.zeros((4, 8), bool)), TypeError, "uint8"),
    (lambda s: abic.decode(s, 8, 4, packed=True, out=numpy.zeros((4, 1), bool)), TypeError, "uint8"),
    (lambda s: abic.decode(s, 2**30, 2**30, packed=True), MemoryError, ""),
    (lambda s: abic.encode(numpy.full((2, 3), 2, numpy.uint8)), ValueError, "pixel [0, 0] is 2"),
    (lambda s: abic.encode(numpy.full((2, 3), 16, numpy.uint8), gray=True), ValueError, "0 .. 15"),
    (lambda s: abic.encode(numpy.zeros((2, 3), bool), gray=True), TypeError, "gray"),
    (lambda s: abic.encode(numpy.zeros((2, 3), numpy.float32)), TypeError, "bool or uint8"),
    (lambda s: abic.encode(numpy.zeros((2, 3, 3), bool)), TypeError, "2-D"),
    (lambda s: abic.encode([[0, 1]]), TypeError, ""),
    (lambda s: abic.encode_packed(b"\0" * 7, 8, 8), ValueError, "needs 8"),
    (lambda s: abic.encode_packed(b"\0" * 64, 16, 4, stride=1), ValueError, "shorter than a row"),
    (lambda s: abic.encode_packed(b"\0" * 2, 8, 5, stride=2**62), ValueError, "too long"),
    (lambda s: abic.encode_packed(numpy.zeros((4, 1), numpy.uint8), 16, 4), ValueError, "shape"),
])
def test_errors_are_python_exceptions(call, error, words):
    stream = abic.encode(numpy.zeros((4, 8), bool))
    with pytest.raises(error, match=re.escape(words) if words else None):
        call(stream)


def test_read_only_out_is_refused():
    stream = abic.encode(numpy.zeros((4, 8), bool))
    out = numpy.zeros((4, 8), bool)
    out.setflags(write=False)
    with pytest.raises((BufferError, ValueError)):
        abic.decode(stream, 8, 4, out=out)


@pytest.mark.parametrize("change,kind,words,field", [
    (lambda s: s[:-4], abic.ShortStreamWarning, "ran short", "bytes_past_end"),
    (lambda s: s + b"\0\0\0", abic.LongStreamWarning, "padding", "bytes_unused"),
    (lambda s: s + b"\x7f", abic.LongStreamWarning, "taller, or gray", "bytes_unused"),
], ids=["short", "zero-padded", "trailing-bytes"])
def test_stream_that_does_not_end_with_the_image(change, kind, words, field, page):
    pixels = page(120, 50, seed=12)
    stream = change(abic.encode(pixels))
    with pytest.warns(kind, match=words) as caught:
        abic.decode(stream, 120, 50)
    assert getattr(caught[0].message, field) > 0
    with pytest.raises(abic.StreamMismatchError, match=words) as raised:
        abic.decode(stream, 120, 50, strict=True)
    assert isinstance(raised.value, ValueError) and isinstance(raised.value.warning, kind)


def test_noise_decodes_to_some_image_without_failing():
    rng = numpy.random.default_rng(14)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", abic.StreamWarning)
        for _ in range(200):
            width, height = (int(v) for v in rng.integers(0, 90, size=2))
            gray = bool(rng.integers(0, 2))
            noise = rng.bytes(int(rng.integers(0, 300)))
            image = abic.decode(noise, width, height, gray)
            assert image.shape == (height, width)


def test_wrong_height_is_told(page):
    stream = abic.encode(page(120, 50, seed=13))
    with pytest.warns(abic.ShortStreamWarning):
        abic.decode(stream, 120, 60)
    with pytest.warns(abic.LongStreamWarning):
        abic.decode(stream, 120, 40)


def test_the_library_writes_nothing_on_either_descriptor(tmp_path):
    # In a child process, so that a once-per-process message cannot hide
    # behind an earlier test's decode.
    script = textwrap.dedent("""
        import warnings, numpy, abic
        warnings.simplefilter("ignore")
        page = numpy.zeros((30, 40), bool); page[5:9, 3:30] = True
        stream = abic.encode(page)
        abic.decode(stream[:-3], 40, 30); abic.decode(stream + b"1", 40, 30)
        abic.decode(stream, 40, 300, gray=True, packed=True)
        for bad in (lambda: abic.decode(stream, -1, 1), lambda: abic.encode(page.astype("u1") * 2)):
            try: bad()
            except ValueError: pass
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, check=True)
    assert run.stdout == b"" and run.stderr == b""


def test_the_stubs_name_what_the_module_exports():
    stubs = pathlib.Path(abic._abic.__file__).with_name("_abic.pyi")
    declared = {node.name for node in ast.parse(stubs.read_text()).body
                if isinstance(node, ast.FunctionDef)}
    exported = {name for name in dir(abic._abic) if not name.startswith("_")
                and callable(getattr(abic._abic, name))}
    assert declared == exported
