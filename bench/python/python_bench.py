"""The Python package's costs: abic.archive's pages/s on 1, 2 and 4 workers
against a plain loop, the fixed cost of a call against the C++ API, and
decodes from 1, 2 and 4 threads.

    bench/python/run [--copies N] [--workers 1,2,4] [--to png]

Pages: the eight CCITT fax pages (jbigkit-testdata, through jbgtopbm), each
written N times (default 200: 1,600 pages).  Every timed run starts from an
empty output folder and is checked afterwards; clusters are started before
their timing begins (their start-up is reported apart).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import timeit
from concurrent.futures import ThreadPoolExecutor

import numpy
from dask.distributed import Client
from PIL import Image

import abic
from abic import _abic, archive
from abic.conversion import convert_batch
from abic.manifest import read_manifest

CCITT = "/usr/share/jbigkit-testdata"


def ccitt_pages(scratch):
    pages = []
    for n in range(1, 9):
        pbm = os.path.join(scratch, f"ccitt{n}.pbm")
        subprocess.run(["jbgtopbm", os.path.join(CCITT, f"ccitt{n}.jbg"), pbm], check=True)
        with Image.open(pbm) as image:
            pages.append(~numpy.asarray(image))  # mode '1' has 0 = black
    return pages


def per_call_ns(call, number):
    runs = timeit.repeat(call, number=number, repeat=15)
    return statistics.median(runs) / number * 1e9


def call_costs(pages, call_cost, scratch):
    rows = []
    tiny = abic.encode(numpy.zeros((1, 1), bool))
    page = pages[0]
    page_stream = abic.encode(page)
    cases = [("1x1 image", tiny, 1, 1, 20000), (f"ccitt1 {page.shape[1]}x{page.shape[0]}",
                                                page_stream, page.shape[1], page.shape[0], 20)]
    for label, stream, width, height, number in cases:
        path = os.path.join(scratch, "call.abic")
        with open(path, "wb") as out:
            out.write(stream)
        reps = str(max(201, number * 15))
        # Five rounds, C++ and Python in turn, each figure the best round's
        # median: the load of a shared machine moves single runs more than
        # the overhead measured.
        cpp = raw = wrapped = unpacked = float("inf")
        for _ in range(5):
            run = subprocess.run([call_cost, path, str(width), str(height), "bilevel", reps],
                                 check=True, capture_output=True, text=True)
            cpp = min(cpp, float(run.stdout))
            raw = min(raw, per_call_ns(
                lambda: _abic.decode(stream, width, height, False, True, None), number))
            wrapped = min(wrapped, per_call_ns(
                lambda: abic.decode(stream, width, height, packed=True), number))
            unpacked = min(unpacked, per_call_ns(lambda: abic.decode(stream, width, height), number))
        rows.append((label, cpp, raw, wrapped, unpacked))
    print("Per call, median ns (packed decode unless said):")
    print(f"  {'image':<18}{'C++ abic::decode':>18}{'_abic.decode':>14}{'abic.decode':>13}"
          f"{'overhead':>10}{'bool array':>12}")
    for label, cpp, raw, wrapped, unpacked in rows:
        print(f"  {label:<18}{cpp:>18.0f}{raw:>14.0f}{wrapped:>13.0f}{wrapped - cpp:>10.0f}"
              f"{unpacked:>12.0f}")


def thread_rates(pages, thread_counts):
    """Packed decodes of the CCITT pages from several threads of one process."""
    streams = [(abic.encode(page), page.shape[1], page.shape[0]) for page in pages]
    jobs = streams * 25
    print(f"\nabic.decode from threads, {len(jobs)} CCITT pages (the GIL released while decoding):")
    base = None
    for threads in thread_counts:
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda job: abic.decode(job[0], job[1], job[2], packed=True), jobs[:threads]))
            start = time.perf_counter()
            list(pool.map(lambda job: abic.decode(job[0], job[1], job[2], packed=True), jobs))
            seconds = time.perf_counter() - start
        rate = len(jobs) / seconds
        base = base or rate
        print(f"  {threads} thread{'s' if threads > 1 else ' '}{rate:>10.0f} pages/s   x{rate / base:.2f}")


def write_archive(pages, copies, folder):
    os.makedirs(folder)
    streams = [abic.encode(page) for page in pages]
    manifest = os.path.join(folder, "sizes.tsv")
    with open(manifest, "w", encoding="utf-8") as lines:
        for copy in range(copies):
            for n, (page, stream) in enumerate(zip(pages, streams), start=1):
                name = f"{copy:04}-ccitt{n}.abic"
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(stream)
                lines.write(f"{name}\t{page.shape[1]}\t{page.shape[0]}\tbilevel\n")
    return manifest


def check_outputs(out_dir, count, to):
    made = [name for name in os.listdir(out_dir) if not name.startswith(".")]
    assert len(made) == count, (len(made), count)
    if to == "png":
        with Image.open(os.path.join(out_dir, "0000-ccitt1.png")) as image:
            assert image.size == (1728, 2376)


def archive_rates(pages, copies, worker_counts, to, scratch):
    manifest = write_archive(pages, copies, os.path.join(scratch, "in"))
    count = len(read_manifest(manifest))
    results = []

    out = os.path.join(scratch, "loop")
    start = time.perf_counter()
    results_loop = convert_batch(read_manifest(manifest), out, to)
    seconds = time.perf_counter() - start
    assert all(r.status == "converted" for r in results_loop)
    check_outputs(out, count, to)
    results.append(("plain loop (one process)", seconds, None))

    for workers in worker_counts:
        start = time.perf_counter()
        with archive.local_cluster(workers) as cluster, Client(cluster) as client:
            started = time.perf_counter() - start
            out = os.path.join(scratch, f"w{workers}")
            start = time.perf_counter()
            summary = archive.convert(manifest, to, out, client=client)
            seconds = time.perf_counter() - start
        assert summary.converted == count and not summary.failures
        check_outputs(out, count, to)
        results.append((f"abic.archive, {workers} worker{'s' if workers > 1 else ''}", seconds,
                        started))
        shutil.rmtree(out)
    print(f"\nabic.archive, {count} CCITT pages to {to.upper()}:")
    base = count / results[0][1]
    for label, seconds, started in results:
        rate = count / seconds
        extra = f"   (cluster start {started:.1f} s)" if started is not None else ""
        print(f"  {label:<28}{rate:>8.1f} pages/s   x{rate / base:.2f}{extra}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--call-cost", required=True, help="the abic_call_cost program")
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--to", default="png", choices=["png", "tiff", "pbm"])
    arguments = parser.parse_args()
    print(f"machine: {os.cpu_count()} cores; python {sys.version.split()[0]}; "
          f"command: bench/python/run {' '.join(sys.argv[3:])}".rstrip())
    with tempfile.TemporaryDirectory() as scratch:
        pages = ccitt_pages(scratch)
        call_costs(pages, arguments.call_cost, scratch)
        thread_rates(pages, [int(w) for w in arguments.workers.split(",")])
        archive_rates(pages, arguments.copies, [int(w) for w in arguments.workers.split(",")],
                      arguments.to, scratch)


if __name__ == "__main__":
    main()
