"""Converting a whole archive of streams on Dask.

    python3 -m abic.archive --sizes MANIFEST --to png|tiff|pbm -o DIR
                            [--scheduler ADDRESS | --workers N] [--batch N] [--part K/N]

Every stream the size manifest names (see abic.manifest) is decoded and
written under DIR with its name's folders, as PNG, TIFF (Group 4 for
bilevel pages) or PBM/PGM, PNG and TIFF with the resolution the manifest
gives.  The work runs as tasks of a batch of pages each
on a Dask cluster: a LocalCluster of N worker processes on this machine by
default (bound to the loopback address), or the cluster whose scheduler is
at ADDRESS, whose workers must have this package installed and see the
manifest's streams and DIR at the same paths.  Nothing here talks to
anything but that scheduler.

Outputs are written atomically, and existing ones are skipped, so a stopped
run resumes where it was.  A page that fails is reported with its reason
and the others go on.  The same conversion from Python (a notebook, say):

    from abic.archive import convert
    summary = convert("sizes.tsv", "png", "out/", workers=4)
"""

from __future__ import annotations

import argparse
import logging
import math
import os
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from .conversion import CONVERTED, FAILED, FORMATS, SKIPPED, PageResult, convert_batch, output_name
from .manifest import ManifestEntry, ManifestError, read_manifest

__all__ = ["Summary", "convert", "local_cluster", "main"]

# Pages per task, when not given: about eight tasks per worker, so that the
# work evens out, and at most this many pages, so that progress moves.
_MAX_BATCH = 64
_TASKS_PER_WORKER = 8


@dataclass
class Summary:
    """What a conversion did.  `failures` holds (name, reason) pairs."""

    total: int = 0
    converted: int = 0
    skipped: int = 0
    failures: List[Tuple[str, str]] = field(default_factory=list)
    seconds: float = 0.0

    @property
    def failed(self) -> int:
        return len(self.failures)

    def add(self, result: PageResult) -> None:
        if result.status == CONVERTED:
            self.converted += 1
        elif result.status == SKIPPED:
            self.skipped += 1
        else:
            self.failures.append((result.name, result.reason))


ProgressCallback = Callable[[Summary], None]


def _usable_cores() -> int:
    """The cores this process may run on (its affinity), as `abic -j 0` counts them."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # no affinity on this platform
        return os.cpu_count() or 1


def local_cluster(workers: int, processes: bool = True) -> Any:
    """A dask LocalCluster of `workers` single-threaded workers on this
    machine, every socket of it bound to the loopback address.

    LocalCluster's own host="127.0.0.1" binds the scheduler and the workers,
    but their HTTP endpoints (health, metrics; there is no dashboard) would
    still listen on every interface: they are bound explicitly too.
    """
    from dask.distributed import LocalCluster

    loopback = "127.0.0.1"
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=processes,
                        protocol="tcp://", host=loopback, dashboard_address=None,
                        scheduler_kwargs={"dashboard_address": f"{loopback}:0"},
                        worker_dashboard_address=f"{loopback}:0", silence_logs=logging.ERROR)


def _batches(entries: Sequence[ManifestEntry], size: int) -> List[List[ManifestEntry]]:
    return [list(entries[i:i + size]) for i in range(0, len(entries), size)]


def _plan(entries: Sequence[ManifestEntry], to: str,
          summary: Summary) -> List[ManifestEntry]:
    """The entries to convert; two streams that would share an output fail."""
    owners: Dict[str, str] = {}
    kept = []
    for entry in entries:
        target = output_name(entry, to)
        if target in owners:
            summary.add(PageResult(entry.name, FAILED,
                                   f"its output {target} is also {owners[target]}'s"))
            continue
        owners[target] = entry.name
        kept.append(entry)
    return kept


def _run(client: Any, entries: Sequence[ManifestEntry], to: str, out_dir: str,
         batch_size: Optional[int], summary: Summary,
         progress: Optional[ProgressCallback]) -> None:
    from dask.distributed import as_completed

    if batch_size is None:
        workers = max(1, len(client.scheduler_info().get("workers", {})))
        batch_size = min(_MAX_BATCH, max(1, math.ceil(len(entries) / (workers * _TASKS_PER_WORKER))))
    batches = _batches(entries, batch_size)
    futures = {client.submit(convert_batch, batch, out_dir, to, pure=False): batch
               for batch in batches}
    for future in as_completed(futures):
        try:
            results = future.result()
        except Exception as failure:  # a worker lost or a task that raised: its pages fail
            results = [PageResult(entry.name, FAILED, f"task failed: {failure!r}")
                       for entry in futures[future]]
        for result in results:
            summary.add(result)
        future.release()
        if progress is not None:
            progress(summary)


def convert(sizes: str, to: str, out_dir: str, *, client: Any = None,
            scheduler: Optional[str] = None, workers: Optional[int] = None,
            batch_size: Optional[int] = None, part: Optional[Tuple[int, int]] = None,
            progress: Optional[ProgressCallback] = None) -> Summary:
    """Converts every stream a size manifest names; returns a Summary.

    sizes:      the manifest (abic.manifest).
    to:         "png", "tiff" or "pbm" (PBM for bilevel pages, PGM for gray).
    out_dir:    where outputs go, under their names' folders.
    client:     a dask.distributed Client to run on; else `scheduler`, an
                address to connect to; else a LocalCluster of `workers`
                processes (default: one per core it may run on) on the
                loopback address.
    batch_size: pages per task (default: about 8 tasks per worker, at most 64).
    part:       (k, n): only every n-th stream of the manifest from the k-th
                (1 <= k <= n), so that n independent jobs (a Slurm job array,
                say) share one manifest between them.
    progress:   called with the Summary so far after each batch.

    Raises ManifestError or OSError for a manifest that cannot be read;
    pages that fail are in summary.failures and never stop the rest.
    """
    if to not in FORMATS:
        raise ValueError(f"unknown output format {to!r}: one of {', '.join(FORMATS)}")
    if sum(x is not None for x in (client, scheduler, workers)) > 1:
        raise ValueError("give at most one of client, scheduler and workers")
    if part is not None and not 1 <= part[0] <= part[1]:
        raise ValueError(f"part {part[0]}/{part[1]} is not one of 1/{part[1]} .. {part[1]}/{part[1]}")
    start = time.monotonic()
    entries = read_manifest(sizes)
    if part is not None:
        # After the manifest's overrides: each name falls in exactly one part.
        entries = entries[part[0] - 1::part[1]]
    summary = Summary(total=len(entries))
    entries = _plan(entries, to, summary)
    out_dir = os.path.abspath(out_dir)
    if entries:
        if client is not None:
            _run(client, entries, to, out_dir, batch_size, summary, progress)
        else:
            from dask.distributed import Client

            if scheduler is not None:
                # Results come through the scheduler: the client connects to nothing else.
                with Client(scheduler, direct_to_workers=False) as own_client:
                    _run(own_client, entries, to, out_dir, batch_size, summary, progress)
            else:
                with local_cluster(workers or _usable_cores()) as cluster, \
                        Client(cluster) as own_client:
                    _run(own_client, entries, to, out_dir, batch_size, summary, progress)
    summary.seconds = time.monotonic() - start
    return summary


class _ProgressLine:
    """Progress on standard error: one line rewritten on a terminal, else a
    line at each tenth of the work."""

    def __init__(self, stream: Any):
        self.stream = stream
        self.terminal = stream.isatty()
        self.last_tenth = -1

    def __call__(self, summary: Summary) -> None:
        done = summary.converted + summary.skipped + summary.failed
        tenth = 10 * done // max(1, summary.total)
        if not self.terminal and tenth == self.last_tenth:
            return
        self.last_tenth = tenth
        line = f"abic.archive: {done}/{summary.total} pages, {summary.failed} failed"
        self.stream.write("\r" + line if self.terminal else line + "\n")
        self.stream.flush()

    def finish(self) -> None:
        if self.terminal and self.last_tenth >= 0:
            self.stream.write("\n")


def _part(text: str) -> Tuple[int, int]:
    k, _, n = text.partition("/")
    if not (k.isdigit() and n.isdigit() and 1 <= int(k) <= int(n)):
        raise argparse.ArgumentTypeError(f"{text!r} is not K/N with 1 <= K <= N")
    return int(k), int(n)


def _parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m abic.archive",
        description="Convert every stream a size manifest names, on a Dask cluster.")
    parser.add_argument("--sizes", required=True, metavar="MANIFEST",
                        help="the size manifest (name, width, height, mode per line)")
    parser.add_argument("--to", required=True, choices=sorted(FORMATS),
                        help="output format (pbm writes PGM for gray pages)")
    parser.add_argument("-o", "--output", required=True, metavar="DIR", help="output folder")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on the Dask cluster whose scheduler is at ADDRESS "
                            "(e.g. tcp://10.0.0.5:8786)")
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--batch", type=int, metavar="N", help="pages per task")
    parser.add_argument("--part", type=_part, metavar="K/N",
                        help="convert only every N-th stream from the K-th (one job of N)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress, failures only")
    arguments = parser.parse_args(argv)
    for name in ("workers", "batch"):
        value = getattr(arguments, name)
        if value is not None and value < 1:
            parser.error(f"--{name} must be at least 1")
    return arguments


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line; returns 0, 1 when pages failed, 2 when nothing could start."""
    arguments = _parse_arguments(argv)
    progress = None if arguments.quiet else _ProgressLine(sys.stderr)
    try:
        summary = convert(arguments.sizes, arguments.to, arguments.output,
                          scheduler=arguments.scheduler, workers=arguments.workers,
                          batch_size=arguments.batch, part=arguments.part, progress=progress)
    except (ManifestError, OSError, UnicodeDecodeError) as failure:
        print(f"abic.archive: {failure}", file=sys.stderr)
        return 2
    if progress is not None:
        progress.finish()
    for name, reason in summary.failures:
        print(f"abic.archive: {name}: {reason}", file=sys.stderr)
    if not arguments.quiet or summary.failures:
        rate = summary.converted / summary.seconds if summary.seconds > 0 else 0.0
        print(f"abic.archive: {summary.total} pages: {summary.converted} converted, "
              f"{summary.skipped} skipped (already done), {summary.failed} failed, "
              f"in {summary.seconds:.1f} s ({rate:.1f} pages/s)", file=sys.stderr)
    return 1 if summary.failures else 0


if __name__ == "__main__":
    sys.exit(main())
