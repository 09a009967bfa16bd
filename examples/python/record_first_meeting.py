#!/usr/bin/env python3
"""Records the first meeting the listener detects, then exits.

Usage: record_first_meeting.py [OUTPUT_DIR]   (default: the current directory)

Exit status: 0 once the recording's three WAV files are written, or when the
meeting ended without a recording; 1 when the recording failed; 130 on Ctrl-C
with nothing being recorded. Ctrl-C during a recording ends it, and its files
are still written before the program exits.
"""

import sys
import threading

import dirudo

# How long Ctrl-C waits for an ended recording's files to be written: long
# enough for a long meeting's, bounded because a recording stopped before any
# audio arrived writes nothing and reports nothing.
OUTCOME_WAIT_SECONDS = 30


def describe(event):
    """One readable line: the kind, then the event's other fields."""
    fields = " ".join(f"{key}={value!r}" for key, value in event.items() if key != "kind")
    return f"{event['kind']} {fields}".rstrip()


def main():
    listener = dirudo.Listener()
    if len(sys.argv) > 1:
        listener.set_output_dir(sys.argv[1])

    # Handlers run on the library's threads, sometimes several at once; the
    # main thread only waits, and learns the outcome through these.
    recording = threading.Event()  # a recording of the meeting has started
    finished = threading.Event()  # nothing more to wait for
    outcome = {}  # "paths" or "error", filled in before `finished` is set
    print_lock = threading.Lock()  # one whole line per event, whichever thread prints

    def on_event(event):
        kind = event["kind"]
        with print_lock:
            print(describe(event), flush=True)
        if kind == "MeetingDetected":
            # Opt in. A refusal comes back as an Error, a start as
            # RecordingStarted, both before record() returns.
            listener.record()
        elif kind == "RecordingStarted":
            recording.set()
        elif kind == "RecordingReady":
            outcome["paths"] = (event["mixed_path"], event["others_path"], event["self_path"])
            finished.set()
        elif kind == "Error":  # a recording refused, or its files not written
            outcome["error"] = event["message"]
            finished.set()
        elif kind == "MeetingEnded" and not recording.is_set():
            finished.set()
        # A MeetingEnded with a recording is followed by its RecordingReady.

    listener.on(on_event)

    # The library's threads leave Ctrl-C to this one, so the wait below is
    # where KeyboardInterrupt arrives.
    listener.start()
    try:
        finished.wait()
        interrupted = False
    except KeyboardInterrupt:
        interrupted = True
    # Ends a recording in progress; its files are still written, on one of the
    # library's threads.
    listener.stop()

    if interrupted:
        if not recording.is_set():
            return 130
        if not finished.wait(OUTCOME_WAIT_SECONDS):
            print("the recording reported no outcome", file=sys.stderr)
            return 1

    if "error" in outcome:
        print(f"recording failed: {outcome['error']}", file=sys.stderr)
        return 1
    if "paths" in outcome:
        for label, path in zip(("mixed", "others", "self"), outcome["paths"]):
            print(f"{label}: {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
