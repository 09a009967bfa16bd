"""Thread states of the foreign threads that deliver events, and delivery while the interpreter exits."""
import threading

import pytest

import dirudo_test_probe as probe
from test_rendering import EXPECTED


def test_short_lived_delivering_threads_leave_no_thread_state_behind():
    seen = []
    before = probe.thread_state_count()
    probe.deliver_on_threads(lambda event: seen.append((threading.get_ident(), event)), 200)
    assert probe.thread_state_count() == before
    assert [event for _, event in seen] == EXPECTED * 200
    assert all(ident != threading.get_ident() for ident, _ in seen)


def test_a_delivering_thread_keeps_its_thread_state_from_event_to_event():
    # threading.local lives in the thread state: a state made afresh for
    # each event would start from nothing every time.
    local = threading.local()
    counts = []

    def count(event):
        local.count = getattr(local, "count", 0) + 1
        counts.append(local.count)

    probe.deliver_on_threads(count, 3)
    assert counts == list(range(1, len(EXPECTED) + 1)) * 3


EXIT_WHILE_DELIVERING = """
import sys, time
import dirudo_test_probe as probe
delivered = []
probe.deliver_until_exit(lambda event: delivered.append(event["kind"]), {fresh})
deadline = time.monotonic() + 20
while len(delivered) < 200 and time.monotonic() < deadline:
    time.sleep(0.01)
print(len(delivered) >= 200, flush=True)
"""


@pytest.mark.parametrize("fresh", [False, True], ids=["one_thread", "thread_per_event"])
def test_interpreter_exits_cleanly_while_a_thread_delivers(run_python, fresh):
    for _ in range(5):
        result = run_python(EXIT_WHILE_DELIVERING.format(fresh=fresh))
        assert (result.returncode, result.stdout, result.stderr) == (0, "True\n", "")
