"""Every model in examples/ runs on its own and prints its result."""
import subprocess
import sys
from pathlib import Path

import pytest
from model_helpers import scaled_seconds

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
# The line each example prints with its optimal result.
RESULT_LINE = {
    "quickstart.py": "Total cost: 430.00",
    "matrix_lp.py": "Optimal profit: 6683.33",
    "portfolio.py": "Expected return: 0.0770 at risk 0.1200",
    "facility_indicators.py": "Total cost: 668.00",
    "tsp_lazy.py": "Shortest tour: 76.136",
}


@pytest.mark.parametrize("script", sorted(p.name for p in EXAMPLES.glob("*.py")))
def test_example_runs_and_prints_its_result(script):
    assert script in RESULT_LINE, "each example has its result line here"
    done = subprocess.run([sys.executable, str(EXAMPLES / script)], capture_output=True, text=True,
                          timeout=scaled_seconds(120), cwd=EXAMPLES)
    assert done.returncode == 0, done.stderr
    assert RESULT_LINE[script] in done.stdout.splitlines(), done.stdout
