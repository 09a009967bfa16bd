"""A Python program may end at any moment: every way of leaving, at varied moments relative to
the listener's threads, with the machine kept busy, ends with status 0 and nothing on stderr.

DIRUDO_LEAVING_RUNS sets how many programs one run of the test starts (default 64)."""
import concurrent.futures
import json
import os
import random
import subprocess
import sys

import pytest

from conftest import SCENARIOS

RUNS = int(os.environ.get("DIRUDO_LEAVING_RUNS", "64"))
AT_ONCE = 3

# Each program takes one way out `delay` seconds after the first event of kind `after`: a
# thread of the listener has just delivered it and may be about to end (the detection's delay
# thread, the recording writer), deliver the next one or wind down.
PROGRAM = r"""
import os, signal, sys, threading, time
import dirudo

way, after, delay, output = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
seen = threading.Event()
listener = dirudo.Listener()
listener.set_output_dir(output)
listener.auto_record()
if way == "handler_raises":
    listener.on(42)  # a TypeError on every event

@listener.on
def handler(event):
    if event["kind"] == after:
        seen.set()
    if way == "handler_exits":
        sys.exit(1)
    if way == "handler_raises":
        raise ValueError(event["kind"])
    if way == "slow_handler":
        time.sleep(0.003)  # gives the lock away inside the handler

def wait():
    seen.wait(10)
    time.sleep(delay)

def leave():
    if way == "with":
        with listener:
            wait()
        return
    listener.start()
    if way == "interrupt":
        try:
            wait()
            os.kill(os.getpid(), signal.SIGINT)  # Ctrl-C
            time.sleep(10)
        except KeyboardInterrupt:
            return
    wait()
    if way == "stop":
        listener.stop()
    elif way == "sys_exit":
        sys.exit(0)

leave()
"""

WAYS = ["return", "stop", "with", "sys_exit", "handler_exits", "handler_raises", "slow_handler",
        "interrupt"]
AFTER = ["MeetingDetected", "RecordingStarted", "SpeakerChanged", "MeetingUpdated", "MeetingEnded",
         "RecordingEnded", "RecordingReady"]


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    """Teams with speakers and a title, recorded: events from every thread, then the files."""
    with open(os.path.join(SCENARIOS, "teams_speakers.json")) as f:
        meeting = json.load(f)
    meeting["time_scale"] = 0.02
    meeting["audio"] = {
        "system_output": {"sample_rate": 48000, "channels": 2, "sample_type": "float",
                          "tones": [{"frequency": 440, "amplitude": 0.5, "from": 2, "until": 50}]},
        "microphone": {"sample_rate": 48000, "channels": 1,
                       "tones": [{"frequency": 1000, "amplitude": 0.25, "from": 5, "until": 45}]},
    }
    path = tmp_path_factory.mktemp("leaving") / "teams_recorded.json"
    path.write_text(json.dumps(meeting))
    return str(path)


@pytest.fixture
def busy_machine():
    """Two spinning processes, so that the listener's threads wind down at varied moments."""
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
    yield
    for spinner in spinners:
        spinner.kill()
        spinner.wait()


def leave_once(way, after, delay, output, scenario):
    environment = dict(os.environ, DIRUDO_SCENARIO=scenario)
    program = subprocess.Popen(
        [sys.executable, "-c", PROGRAM, way, after, str(delay), output], env=environment,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        _, err = program.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        _, err = program.communicate()
        return way, after, delay, "hung", err
    return way, after, delay, program.returncode, err


def test_leaving_at_any_moment_never_aborts_hangs_or_prints(tmp_path, scenario, busy_machine):
    rng = random.Random(os.environ.get("DIRUDO_LEAVING_SEED"))
    runs = []
    for i in range(RUNS):
        output = tmp_path / str(i)
        output.mkdir()
        runs.append((WAYS[i % len(WAYS)], rng.choice(AFTER), round(rng.uniform(0.0, 0.01), 4),
                     str(output)))
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        results = list(pool.map(lambda run: leave_once(*run, scenario), runs))
    faults = [result for result in results if result[3] != 0 or result[4] != ""]
    assert faults == [], f"{len(faults)} of {len(results)} programs failed:\n" + "\n".join(
        f"{way} after {after} +{delay}s: status {status}: {err.strip()[:300]}"
        for way, after, delay, status, err in faults)
