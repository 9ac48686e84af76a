"""Fuzzing of the module's entry points that take arbitrary data from outside:
unpickling LinExpr and QuadExpr states (mutated pickles through an unpickler
that resolves only the module's own names, and arbitrary states given to the
reconstructors and to __setstate__: QuadExpr states of five and six items
with linear parts, links and term lists of every kind, wrong types and links
that lead back to the expression), setAttr/setParam with arbitrary names and
values, matrix variables built, indexed, reshaped, summed and transposed with
odd arguments, and the attribute writes of matrix variables and constraints
with arbitrary values.

Each kind of case runs as a seeded random loop with a fixed number of cases
in a worker subprocess (fuzz_module_cases.py run as a script), so that a
crash or a hang of the interpreter is reported with the case that caused it
and the cases are the same on every run. RZ_FUZZ_CASES and RZ_FUZZ_SEED change the budget and
the seed for longer runs. A case passes when it returns or raises one of the
exceptions the entry points document; afterwards whatever it made must still
be usable (printed, copied, pickled, added, put in a model).
"""

import os
import subprocess
import sys

import pytest

from fuzz_module_cases import describe
from model_helpers import scaled_seconds

WORKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_module_cases.py")
CASES = int(os.environ.get("RZ_FUZZ_CASES", "3000"))
SEED = int(os.environ.get("RZ_FUZZ_SEED", "20261213"))
KINDS = ["pickle_bytes", "state", "set_attr", "set_param", "mvar", "matrix_attr"]


@pytest.mark.parametrize("kind", KINDS)
def test_fuzz(kind):
    proc = subprocess.run(
        [sys.executable, WORKER, kind, str(SEED), str(CASES)],
        capture_output=True, text=True, timeout=scaled_seconds(600) + CASES)
    done = [line for line in proc.stdout.splitlines() if line.startswith("case ")]
    if proc.returncode != 0:
        last = int(done[-1].split()[1]) if done else 0
        pytest.fail("the worker ended with %d during case %d (%s):\n%s" % (
            proc.returncode, last, describe(kind, SEED, last), proc.stderr[-3000:]))
    failures = [line for line in proc.stdout.splitlines() if line.startswith("FAIL ")]
    assert not failures, "\n".join(failures[:20])
    assert ("ran %d cases" % CASES) in proc.stdout
