"""Shared fixtures: the package under test must be the build tree's, and
small deterministic pages to code."""

import os
import pathlib

import numpy
import pytest

import abic


@pytest.fixture(scope="session", autouse=True)
def package_from_build_tree():
    # CTest names the package it built; an abic installed elsewhere (a wheel,
    # a stale copy on sys.path) must not stand in for it.
    expected = os.environ.get("ABIC_EXPECTED_PACKAGE")
    assert expected, "ABIC_EXPECTED_PACKAGE is not set: run these tests through ctest"
    imported = pathlib.Path(abic.__file__).resolve().parent
    assert imported == pathlib.Path(expected).resolve(), f"imported {imported}, built {expected}"
    assert pathlib.Path(abic._abic.__file__).resolve().parent == imported


def make_page(width, height, seed, gray=False):
    """A page of rectangles ("words" and rules) on white, some noise in gray.

    Bilevel pages are bool with True = black; gray pages uint8 0 .. 15 with
    15 = white.
    """
    rng = numpy.random.default_rng(seed)
    ink = numpy.zeros((height, width), dtype=bool)
    for _ in range(max(1, width * height // 400)):
        y, x = rng.integers(0, max(1, height)), rng.integers(0, max(1, width))
        ink[y:y + rng.integers(1, 8), x:x + rng.integers(1, 20)] = True
    if not gray:
        return ink
    shade = rng.integers(0, 16, size=(height, width), dtype=numpy.uint8)
    return numpy.where(ink, shade // 4, 15).astype(numpy.uint8)


@pytest.fixture
def page():
    return make_page
