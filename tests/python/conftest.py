import os
import subprocess
import sys

import pytest

SCENARIOS = os.environ.get(
    "DIRUDO_TEST_SCENARIOS", os.path.join(os.path.dirname(__file__), "..", "scenarios")
)


@pytest.fixture
def run_python():
    """Runs a snippet in a fresh interpreter (backend choice is per process)."""

    def run(code, **env):
        environment = dict(os.environ)
        environment.update(env)
        return subprocess.run(
            [sys.executable, "-c", code], env=environment, capture_output=True, text=True, timeout=60
        )

    return run
