#!/usr/bin/env python3
"""One event delivered to a Python handler, against the same handler called from Python.

Delivery goes through a handler list on a thread Python never saw (the way the
listener's own threads deliver), with the test probe module of a build:

    PYTHONPATH=build/python-test python3 bench/python_dispatch_bench.py

Prints the cost per event of each, as the median of five rounds, and their
ratio.
"""
import statistics
import time

import dirudo_test_probe as probe

EVENTS = 100_000
ROUNDS = 5


def handler(event):
    return event["kind"]


def from_python(count):
    start = time.perf_counter()
    for _ in range(count):
        handler({"kind": "MeetingDetected", "app": "Microsoft Teams", "pid": 4242})
    return time.perf_counter() - start


def main():
    probe.time_deliveries(handler, 1000)  # warm up
    delivered, called = [], []
    for _ in range(ROUNDS):
        delivered.append(probe.time_deliveries(handler, EVENTS) / EVENTS)
        called.append(from_python(EVENTS) / EVENTS)
    per_event = statistics.median(delivered)
    per_call = statistics.median(called)
    print(f"delivered to a Python handler: {per_event * 1e6:.3f} us/event")
    print(f"called from Python:            {per_call * 1e6:.3f} us/call")
    print(f"ratio:                         {per_event / per_call:.2f}")


if __name__ == "__main__":
    main()
