"""The command line that the benchmarks over seeded generators share: a
range of seeds SEED0..SEED1 (SEED1 excluded) and --hide-conic, which solves
on the Ipopt path by setting RAZIDEZU_QOCO_LIBRARY empty before the library
is loaded. Importing this module also puts tests/ on the path, where the
generators live."""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))


def seed_parser():
    """An argument parser with the seed range and --hide-conic; a script
    adds its own options before parse_seeds."""
    ap = argparse.ArgumentParser()
    ap.add_argument("seed0", type=int)
    ap.add_argument("seed1", type=int)
    ap.add_argument("--hide-conic", action="store_true")
    return ap


def parse_seeds(ap):
    """The parsed arguments, with the conic engine hidden where asked."""
    args = ap.parse_args()
    if args.hide_conic:
        os.environ["RAZIDEZU_QOCO_LIBRARY"] = ""
    return args
