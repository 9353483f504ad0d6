"""The GIL is released while coding: another thread runs Python code while
one thread is inside abic.decode or abic.encode.

No timing is measured.  The switch interval is made so long that the
interpreter never takes the GIL from a thread by force during the test: a
thread then gives it up only where it blocks or releases it, as the module
does around its coding.  A watcher thread counts, giving the GIL back with
sleep(0) after each count.  The coding thread reads the count before and
after a call; with the GIL held throughout the call the two are always
equal, so a count that moved proves the call let the watcher run.  The call
is repeated until that is seen, up to a bound, since the OS might not
schedule the watcher during one call.
"""

import sys
import threading
import time

import numpy
import pytest

import abic
from conftest import make_page

ATTEMPTS = 200


def watcher_ran_during(call):
    ticks = [0]
    finished = threading.Event()

    def watcher():
        while not finished.is_set():
            ticks[0] += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    thread = threading.Thread(target=watcher)
    thread.start()
    try:
        for _ in range(ATTEMPTS):
            before = ticks[0]
            call()
            if ticks[0] != before:
                return True
        return False
    finally:
        finished.set()
        thread.join()
        sys.setswitchinterval(interval)


@pytest.fixture(scope="module")
def large_page():
    pixels = make_page(2400, 1600, seed=21)
    return pixels, abic.encode(pixels)


def test_decode_releases_the_gil(large_page):
    pixels, stream = large_page
    assert watcher_ran_during(lambda: abic.decode(stream, 2400, 1600))


def test_packed_decode_releases_the_gil(large_page):
    pixels, stream = large_page
    assert watcher_ran_during(lambda: abic.decode(stream, 2400, 1600, packed=True))


def test_encode_releases_the_gil(large_page):
    pixels, stream = large_page
    assert watcher_ran_during(lambda: abic.encode(pixels))


def test_concurrent_decodes_agree(large_page):
    pixels, stream = large_page
    results = [None] * 4

    def decode(i):
        results[i] = abic.decode(stream, 2400, 1600)

    threads = [threading.Thread(target=decode, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result in results:
        numpy.testing.assert_array_equal(result, pixels)


def test_find_size_releases_the_gil(large_page):
    pixels, stream = large_page
    assert watcher_ran_during(lambda: abic.find_size(stream, widths=[2400], threads=1))
