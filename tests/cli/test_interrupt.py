"""Ctrl-C: monitoring stops, a recording in progress still gets its files."""

import json
import signal
import subprocess

import pytest

from conftest import (EXAMPLE_SCENARIOS, LISTEN, RUN_TIMEOUT, TEST_SCENARIOS, clean_environment,
                      json_events, peak, read_track)


def start(*args):
    return subprocess.Popen([LISTEN, "--json", *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                            env=clean_environment())


def read_until(proc, kind, **fields):
    """The events up to and including the first of `kind` with `fields`."""
    seen = []
    for line in proc.stdout:
        seen.append(json.loads(line))
        if seen[-1]["kind"] == kind and fields.items() <= seen[-1].items():
            return seen
    raise AssertionError(f"the run ended before {kind} {fields}: {seen}")


# SIGTERM is how the user service is stopped (systemctl stop, logging out).
@pytest.mark.parametrize("stop_signal", [signal.SIGINT, signal.SIGTERM])
def test_a_stop_signal_during_a_recording_writes_its_files(tmp_path, stop_signal):
    proc = start("--auto-record", "--output-dir", tmp_path, "--scenario",
                 EXAMPLE_SCENARIOS / "zoom_two_speakers.json")
    try:
        # Bob's turn comes after Alice has spoken: the others' track has sound.
        before = read_until(proc, "SpeakerChanged", speakers=["Bob"])
        assert "RecordingStarted" in [event["kind"] for event in before]
        proc.send_signal(stop_signal)
        rest, errors = proc.communicate(timeout=RUN_TIMEOUT)
    finally:
        proc.kill()
    assert proc.returncode == 0, errors
    # Not a terminal (a pipe, the journal): no status line is ever drawn.
    assert "REC " not in errors and "\r" not in errors and "\033" not in errors, errors

    after = json_events(rest)
    kinds = [event["kind"] for event in after]
    assert "MeetingEnded" not in [event["kind"] for event in before + after]
    # A speaker pass already under way may still report; the writer's two
    # events come in their order.
    assert kinds.index("RecordingEnded") < kinds.index("RecordingReady"), kinds
    ready = after[kinds.index("RecordingReady")]
    for key in ("mixed_path", "others_path", "self_path"):
        assert ready[key].startswith(str(tmp_path))
    rate, others = read_track(ready["others_path"])
    assert rate == 16000 and peak(others) > 1000
    assert read_track(ready["self_path"])[1], "the self track is empty"


def test_sigterm_while_idle_exits_cleanly():
    proc = start("--scenario", TEST_SCENARIOS / "zoom_meeting.json")
    try:
        read_until(proc, "PermissionsGranted")
        proc.send_signal(signal.SIGTERM)
        rest, errors = proc.communicate(timeout=RUN_TIMEOUT)
    finally:
        proc.kill()
    assert proc.returncode == 0, errors
    assert "Recording" not in rest


def test_a_reader_that_goes_away_stops_the_run_and_the_files_still_finish(tmp_path):
    proc = start("--auto-record", "--output-dir", tmp_path, "--scenario",
                 EXAMPLE_SCENARIOS / "zoom_two_speakers.json")
    try:
        read_until(proc, "RecordingStarted")
        proc.stdout.close()  # the next event line finds no reader
        _, errors = proc.communicate(timeout=RUN_TIMEOUT)
    finally:
        proc.kill()
    assert proc.returncode == 0, errors
    names = sorted(path.name for path in tmp_path.iterdir())
    assert len(names) == 3 and all(name.endswith(".wav") for name in names), names
