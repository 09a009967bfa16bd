"""--json: one object per event, keyed as the Python module names the fields."""

import datetime

from conftest import TEST_SCENARIOS, check_recording, json_events, run_listen

FIELDS = {
    "PermissionStatus": {"permission", "status"},
    "PermissionsGranted": set(),
    "MeetingDetected": {"app", "pid"},
    "MeetingUpdated": {"app", "title"},
    "MeetingEnded": {"app"},
    "RecordingStarted": {"app"},
    "RecordingEnded": {"app"},
    "RecordingReady": {"app", "mixed_path", "others_path", "self_path"},
}


def test_a_recorded_zoom_meeting_as_json_lines(tmp_path):
    result = run_listen("--json", "--auto-record", "--exit-when-ready", "--sample-rate", 8000,
                        "--output-dir", tmp_path, "--scenario",
                        TEST_SCENARIOS / "zoom_meeting_recorded.json")
    assert result.returncode == 0, result.stderr
    events = json_events(result.stdout)

    for event in events:
        assert set(event) == {"kind", "time"} | FIELDS[event["kind"]], event
        stamp = datetime.datetime.strptime(event["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
        assert stamp.year >= 2024
    stamps = [event["time"] for event in events]
    assert stamps == sorted(stamps)

    kinds = [event["kind"] for event in events]
    assert kinds[:3] == ["PermissionStatus", "PermissionStatus", "PermissionsGranted"]
    assert sorted(kinds[3:]) == sorted(["MeetingDetected", "RecordingStarted", "MeetingUpdated",
                                        "MeetingEnded", "RecordingEnded", "RecordingReady"])
    assert kinds[3] == "MeetingDetected"
    # The writer's events come from its own thread, so only their own order is fixed.
    assert kinds.index("RecordingEnded") < kinds.index("RecordingReady")

    by_kind = {event["kind"]: event for event in events}
    assert by_kind["MeetingDetected"] == {**by_kind["MeetingDetected"], "app": "Zoom", "pid": 4242}
    assert by_kind["MeetingUpdated"]["title"] == "Zoom Meeting"
    ready = by_kind["RecordingReady"]
    assert ready["mixed_path"].startswith(str(tmp_path))
    check_recording(ready, 8000)


def test_without_auto_record_the_meeting_end_finishes_the_run(tmp_path):
    result = run_listen("--json", "--exit-when-ready", "--output-dir", tmp_path, "--scenario",
                        TEST_SCENARIOS / "zoom_meeting.json")
    assert result.returncode == 0, result.stderr
    kinds = [event["kind"] for event in json_events(result.stdout)]
    assert kinds[-1] == "MeetingEnded"
    assert "RecordingStarted" not in kinds
    assert list(tmp_path.iterdir()) == []
