"""What a user does first with an installed package, run by
scripts/check-python-package outside the source tree: import it, code a
page and find its size, save and open it through Pillow, convert 100
pages with abic.archive on a 2-worker LocalCluster.  Argument: a scratch
folder."""

import os
import subprocess
import sys

import numpy
from PIL import Image

import abic
import abic.pillow

scratch = sys.argv[1]
assert "site-packages" in abic.__file__, f"not the installed package: {abic.__file__}"

rng = numpy.random.default_rng(7)
page = rng.random((300, 217)) < 0.1
stream = abic.encode(page)
assert (abic.decode(stream, 217, 300) == page).all()
best = abic.find_size(stream, widths=[217])[0]
assert (best.width, best.height, best.gray, best.proved) == (217, 300, False, True), best

image = Image.fromarray(~page)
path = os.path.join(scratch, "page.abic")
image.save(path)
assert abic.open(path, size=image.size).tobytes() == image.tobytes()

pages = os.path.join(scratch, "pages")
os.makedirs(pages)
with open(os.path.join(pages, "sizes.tsv"), "w", encoding="utf-8") as manifest:
    for i in range(100):
        gray = i % 10 == 0
        pixels = rng.integers(0, 16, (120, 90), dtype=numpy.uint8) if gray else rng.random((120, 90)) < 0.2
        name = f"page{i:03}.abic"
        with open(os.path.join(pages, name), "wb") as out:
            out.write(abic.encode(pixels, gray))
        manifest.write(f"{name}\t90\t120\t{'gray' if gray else 'bilevel'}\n")
run = subprocess.run([sys.executable, "-m", "abic.archive", "--sizes", os.path.join(pages, "sizes.tsv"),
                      "--to", "png", "-o", os.path.join(scratch, "png"), "--workers", "2"],
                     capture_output=True, text=True)
assert run.returncode == 0 and run.stdout == "", run.stderr
assert "100 pages: 100 converted" in run.stderr, run.stderr
print("installed package:", os.path.dirname(abic.__file__))
print(run.stderr.strip().splitlines()[-1])
