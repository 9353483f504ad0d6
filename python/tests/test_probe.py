"""abic.find_size over the library's size search."""

import _thread
import os
import signal
import threading
import time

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


def noise_stream(width, height):
    # Noise decodes alike at every width: no width is set aside for good, so
    # a search over many widths decodes each of them to the end.
    return abic.encode(numpy.random.default_rng(57).random((height, width)) < 0.5)


def test_progress_counts_the_widths():
    stream = abic.encode(make_page(1728, 300, seed=51))
    widths = [640, 1728, 1000, 2480]
    calls = []
    found = abic.find_size(stream, widths=widths, threads=2,
                           progress=lambda done, total: calls.append((done, total)))
    assert found == abic.find_size(stream, widths=widths, threads=2)
    dones = [done for done, _ in calls]
    assert dones == sorted(dones) and all(done <= total for done, total in calls)
    assert calls[-1][0] == calls[-1][1] >= len(widths)


@pytest.mark.parametrize("answer, stops", [(False, True), (0, True), (None, False), ("go on", False)])
def test_progress_answer_stops_or_goes_on(answer, stops):
    widths = list(range(1100, 1140))
    calls = []

    def progress(done, total):
        calls.append(done)
        return answer

    found = abic.find_size(noise_stream(512, 256), widths=widths, threads=2, progress=progress)
    assert isinstance(found, list)
    assert (len(calls) == 1) if stops else (len(calls) >= len(widths))


def test_progress_exception_propagates_as_itself():
    class Refused(Exception):
        pass

    refused = Refused("no more")

    def progress(done, total):
        raise refused

    with pytest.raises(Refused) as raised:
        abic.find_size(noise_stream(512, 256), widths=range(1100, 1140), threads=2,
                       progress=progress)
    assert raised.value is refused
    assert raised.traceback[-1].name == "progress"


def test_progress_must_be_callable():
    with pytest.raises(TypeError):
        abic.find_size(b"\0" * 16, progress=1)


def running_threads():
    return len(os.listdir("/proc/self/task")) if os.path.isdir("/proc/self/task") else None


@pytest.mark.parametrize("count_calls", [False, True])
def test_an_interrupt_stops_the_search(count_calls):
    # Decoding these widths to the end takes a minute or more; the interrupt
    # comes a fifth of a second in.  Python delivers it to the main thread
    # only where that thread checks for signals, which it must do while the
    # search runs on other threads.  The handler is set explicitly: a
    # process started in the background ignores SIGINT.
    stream = noise_stream(2048, 1024)
    widths = list(range(1100, 5100))
    calls = []
    progress = (lambda done, total: calls.append(done)) if count_calls else None
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    threads_before = running_threads()
    timer = threading.Timer(0.2, _thread.interrupt_main)
    started = time.monotonic()
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            abic.find_size(stream, widths=widths, threads=2, progress=progress)
        elapsed = time.monotonic() - started
    finally:
        timer.join()
        signal.signal(signal.SIGINT, handler)
    # Not a speed figure: a bound far above the interrupt's delay and far
    # below the whole search.
    assert elapsed < 10
    if count_calls:
        assert len(calls) < len(widths)
    assert running_threads() == threads_before
