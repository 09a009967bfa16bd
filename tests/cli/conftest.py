"""Runs the dirudo-listen the build made (DIRUDO_LISTEN) as a child process."""

import array
import json
import os
import pathlib
import subprocess
import wave

import pytest

LISTEN = os.environ.get("DIRUDO_LISTEN", "")
TEST_SCENARIOS = pathlib.Path(os.environ.get("DIRUDO_TEST_SCENARIOS", ""))
EXAMPLE_SCENARIOS = pathlib.Path(os.environ.get("DIRUDO_EXAMPLE_SCENARIOS", ""))

# Generous: the sanitized builds run several times slower; the scenarios
# themselves last seconds.
RUN_TIMEOUT = 240


@pytest.fixture(autouse=True)
def _need_listen():
    if not LISTEN:
        pytest.skip("DIRUDO_LISTEN is not set")


def clean_environment(**extra):
    """The test's environment without backend choices, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("DIRUDO_")}
    env.update(extra)
    return env


def run_listen(*args, env=None):
    return subprocess.run([LISTEN, *map(str, args)], capture_output=True, text=True,
                          timeout=RUN_TIMEOUT, env=env or clean_environment(),
                          stdin=subprocess.DEVNULL)


def json_events(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


def read_track(path):
    with wave.open(str(path), "rb") as w:
        assert (w.getnchannels(), w.getsampwidth()) == (1, 2)
        samples = array.array("h", w.readframes(w.getnframes()))
        return w.getframerate(), samples


def peak(samples):
    return max((abs(s) for s in samples), default=0)


def check_recording(ready, rate):
    """The three files of a RecordingReady event: both tracks audible and the
    mixed file their saturated sum."""
    paths = [pathlib.Path(ready[key]) for key in ("mixed_path", "others_path", "self_path")]
    for path in paths:
        assert path.is_file(), path
    (mixed_rate, mixed), (others_rate, others), (self_rate, self_) = map(read_track, paths)
    assert mixed_rate == others_rate == self_rate == rate
    assert peak(others) > 1000 and peak(self_) > 1000, "a track is silent"
    assert len(mixed) == max(len(others), len(self_))
    padded_others = list(others) + [0] * (len(mixed) - len(others))
    padded_self = list(self_) + [0] * (len(mixed) - len(self_))
    expected = [max(-32768, min(32767, a + b)) for a, b in zip(padded_others, padded_self)]
    assert list(mixed) == expected
