"""Handlers, event dicts, start/stop and the context manager."""
import json
import os

import pytest

from dirudo import Listener

GRANTED_REPORT = [
    {"kind": "PermissionStatus", "permission": "ScreenCapture", "status": "Granted"},
    {"kind": "PermissionStatus", "permission": "Microphone", "status": "Granted"},
    {"kind": "PermissionsGranted"},
]


def test_start_delivers_the_permission_report_before_returning():
    listener = Listener()
    events = []
    listener.on(events.append)
    assert listener.start() is None
    try:
        assert events == GRANTED_REPORT
        assert [list(e) for e in events] == [["kind", "permission", "status"]] * 2 + [["kind"]]
    finally:
        listener.stop()


def test_second_start_raises_runtime_error():
    listener = Listener()
    listener.start()
    try:
        with pytest.raises(RuntimeError, match="^monitor already started$"):
            listener.start()
        with pytest.raises(RuntimeError, match="^monitor already started$"):
            listener.__enter__()
    finally:
        listener.stop()
    listener.start()
    listener.stop()


def test_decorator_registers_and_binds_none():
    listener = Listener()
    seen = []

    @listener.on
    def handler(event):
        seen.append(event["kind"])

    assert handler is None
    listener.request_permissions()
    assert seen == ["PermissionStatus", "PermissionStatus", "PermissionsGranted"]


def test_failing_handlers_are_discarded_and_later_handlers_still_run():
    listener = Listener()
    calls = []

    def raising(event):
        calls.append("raising")
        raise ValueError("handler bug")

    listener.on(42)  # not callable: the TypeError of each call is discarded
    listener.on(raising)
    listener.on(lambda event: calls.append("after"))
    listener.request_permissions()
    listener.request_permissions()
    assert calls == ["raising", "after"] * 6


def test_each_handler_gets_its_own_dict():
    listener = Listener()
    first, second = [], []
    listener.on(first.append)
    listener.on(second.append)

    @listener.on
    def vandal(event):
        event.clear()

    listener.request_permissions()
    assert first == second == GRANTED_REPORT
    for a, b in zip(first, second):
        assert a is not b


def test_context_manager_starts_stops_and_lets_exceptions_through():
    listener = Listener()
    events = []
    listener.on(events.append)
    with pytest.raises(KeyError):
        with listener as entered:
            assert entered is listener
            assert len(events) == 3
            raise KeyError("inside")
    # Stopped on exit: a new start succeeds.
    listener.start()
    listener.stop()
    assert listener.__exit__(None, None, None) is False


def test_handler_may_call_back_into_the_listener():
    listener = Listener()
    kinds = []

    @listener.on
    def handler(event):
        kinds.append(event["kind"])
        if event["kind"] == "PermissionsGranted":
            listener.record()  # no meeting: nothing happens
            listener.set_sample_rate(8000)
            listener.on(lambda e: kinds.append("late " + e["kind"]))

    listener.request_permissions()
    listener.request_permissions()
    assert kinds[:3] == ["PermissionStatus", "PermissionStatus", "PermissionsGranted"]
    assert kinds.count("late PermissionsGranted") == 1


def test_scenario_permissions_reach_python(run_python):
    from conftest import SCENARIOS

    result = run_python(
        "import dirudo\n"
        "l = dirudo.Listener(); seen = []\n"
        "l.on(seen.append)\n"
        "with l: pass\n"
        "print(seen)\n",
        DIRUDO_SCENARIO=os.path.join(SCENARIOS, "permissions_denied.json"),
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(
        [
            {"kind": "PermissionStatus", "permission": "ScreenCapture", "status": "Denied"},
            {"kind": "PermissionStatus", "permission": "Microphone", "status": "Denied"},
        ]
    )


def test_refused_scenario_is_a_fatal_error_not_an_exception(run_python):
    result = run_python(
        "import dirudo\n"
        "try:\n"
        "    dirudo.Listener()\n"
        "except Exception:\n"
        "    print('caught as Exception')\n"
        "except BaseException as e:\n"
        "    print(type(e).__name__, e)\n",
        DIRUDO_SCENARIO="/nonexistent/scenario.json",
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "FatalError scenario /nonexistent/scenario.json: no such file"


def test_a_number_beyond_a_double_refuses_the_scenario_naming_its_field(run_python, tmp_path):
    scenario = tmp_path / "meeting.json"
    scenario.write_text('{"time_scale": 1e400}')
    result = run_python(
        "import dirudo\n"
        "try:\n"
        "    dirudo.Listener()\n"
        "except BaseException as e:\n"
        "    print(type(e).__name__, e)\n",
        DIRUDO_SCENARIO=str(scenario),
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        f'FatalError scenario {scenario}: field "time_scale": '
        "expected a number a double can hold, got 1e400"
    )


def test_import_in_a_sub_interpreter_fails(run_python):
    result = run_python(
        "import _xxsubinterpreters as interpreters\n"
        "interp = interpreters.create()\n"
        "try:\n"
        "    interpreters.run_string(interp, 'import dirudo')\n"
        "except Exception as e:\n"
        "    print('failed:', e)\n"
    )
    if "No module named '_xxsubinterpreters'" in result.stderr:
        pytest.skip("this interpreter has no sub-interpreter module")
    assert result.returncode == 0, result.stderr
    assert "ImportError" in result.stdout


def test_refused_output_dir_leaves_the_earlier_one_and_all_three_files_land(run_python, tmp_path):
    from conftest import SCENARIOS

    result = run_python(
        "import json, os, threading, dirudo\n"
        "out = os.environ['OUT']\n"
        "l = dirudo.Listener(); ready = []; done = threading.Event()\n"
        "@l.on\n"
        "def _(e):\n"
        "    if e['kind'] == 'RecordingReady':\n"
        "        ready.append(e); done.set()\n"
        "l.auto_record()\n"
        "l.set_output_dir(out)\n"
        "try:\n"
        "    l.set_output_dir(out + '/rec\\0ordings')\n"
        "except ValueError as e:\n"
        "    print('refused:', e)\n"
        "with l:\n"
        "    done.wait()\n"
        "named = [ready[0][k] for k in ('mixed_path', 'others_path', 'self_path')]\n"
        "print(json.dumps(sorted(os.path.relpath(p, out) for p in named)))\n"
        "print(json.dumps(sorted(os.listdir(out))))\n",
        DIRUDO_SCENARIO=os.path.join(SCENARIOS, "zoom_meeting.json"),
        OUT=str(tmp_path),
    )
    assert result.returncode == 0, result.stderr
    refused, named, present = result.stdout.splitlines()
    assert refused == "refused: embedded null character"
    assert json.loads(named) == json.loads(present)
    assert len(set(json.loads(named))) == 3
