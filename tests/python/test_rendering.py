"""Every event kind as a Python handler sees it, and handlers on foreign threads."""
import threading

import dirudo_test_probe as probe

EXPECTED = [
    {"kind": "PermissionStatus", "permission": "Accessibility", "status": "NotRequested"},
    {"kind": "PermissionsGranted"},
    {"kind": "MeetingDetected", "app": "Zoom", "pid": 4294967295},
    {"kind": "MeetingUpdated", "app": "Zoom", "title": "Standup"},
    {"kind": "MeetingEnded", "app": "Zoom"},
    {"kind": "RecordingStarted", "app": "Zoom"},
    {"kind": "RecordingEnded", "app": "Zoom"},
    {
        "kind": "RecordingReady",
        "app": "Zoom",
        "mixed_path": "",
        "others_path": "/rec/1-meeting-others.wav",
        "self_path": "/rec/1-meeting-self.wav",
    },
    {"kind": "CaptureStatus", "capture_kind": "Video", "capturing": True},
    {"kind": "Error", "message": "nul\0inside"},
    {"kind": "SpeakerChanged", "app": "Microsoft Teams", "speakers": ["Ann", "Bob"]},
    {"kind": "SpeakerChanged", "app": "Microsoft Teams", "speakers": []},
]


def test_every_kind_renders_with_its_keys_in_order():
    rendered = probe.render_samples()
    assert rendered == EXPECTED
    for got, want in zip(rendered, EXPECTED):
        assert list(got) == list(want)
    assert type(rendered[2]["pid"]) is int
    assert rendered[8]["capturing"] is True


def test_handler_on_a_foreign_thread_takes_the_interpreter_lock():
    seen = []
    probe.deliver_on_thread(lambda event: seen.append((threading.get_ident(), event)))
    assert [event for _, event in seen] == EXPECTED
    assert all(ident != threading.get_ident() for ident, _ in seen)


def test_speaker_lists_are_new_for_every_call():
    lists = []
    probe.deliver_on_thread(lambda event: lists.append(event.get("speakers")))
    ann_bob = lists[10]
    ann_bob.append("Mallory")
    again = []
    probe.deliver_on_thread(lambda event: again.append(event.get("speakers")))
    assert again[10] == ["Ann", "Bob"]
