"""Every example scenario plays a whole meeting to a recording that plays."""

import pytest

from conftest import EXAMPLE_SCENARIOS, check_recording, json_events, run_listen

EXPECTED = {
    "zoom_two_speakers.json": ("Zoom", "Zoom Meeting"),
    "google_meet_in_browser.json": ("Google Meet", "Weekly sync - Google Meet"),
}


def test_every_example_scenario_is_covered():
    assert {path.name for path in EXAMPLE_SCENARIOS.glob("*.json")} == set(EXPECTED)


@pytest.mark.parametrize("scenario", sorted(EXPECTED))
def test_example_scenario_reaches_recording_ready(scenario, tmp_path):
    result = run_listen("--json", "--auto-record", "--exit-when-ready", "--output-dir", tmp_path,
                        "--scenario", EXAMPLE_SCENARIOS / scenario)
    assert result.returncode == 0, result.stderr
    events = json_events(result.stdout)
    app, title = EXPECTED[scenario]
    kinds = [event["kind"] for event in events]
    # The writer reports on its own thread: its RecordingReady may come before
    # or after the MeetingEnded that stopped the captures.
    assert kinds.count("RecordingReady") == 1 and "MeetingEnded" in kinds, result.stdout
    assert kinds.index("RecordingStarted") < kinds.index("RecordingEnded") < kinds.index(
        "RecordingReady"), result.stdout
    assert {"app": app, "title": title} in [
        {"app": e["app"], "title": e["title"]} for e in events if e["kind"] == "MeetingUpdated"]
    assert all(event.get("app", app) == app for event in events)
    check_recording(events[kinds.index("RecordingReady")], 16000)


def test_zoom_speakers_take_turns(tmp_path):
    result = run_listen("--json", "--exit-when-ready", "--output-dir", tmp_path, "--scenario",
                        EXAMPLE_SCENARIOS / "zoom_two_speakers.json")
    assert result.returncode == 0, result.stderr
    turns = [tuple(e["speakers"]) for e in json_events(result.stdout)
             if e["kind"] == "SpeakerChanged"]
    # A ring moving is motion for one pass, so both names show between turns.
    alone = [turn for turn in turns if len(turn) == 1]
    assert alone == [("Alice",), ("Bob",), ("Alice",)]
    assert turns[-1] == ()
