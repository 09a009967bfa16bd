"""The module's fixed surface: names, signatures, docstrings, argument errors."""
import inspect
import os
import pathlib

import pytest

import dirudo
from dirudo import Listener

CLASS_DOC = "\n".join(
    [
        "Detect Teams / Zoom / Google Meet meetings and emit lifecycle events.",
        "",
        "Usage::",
        "",
        "    from dirudo import Listener",
        "",
        "    listener = Listener()",
        "",
        "    @listener.on",
        "    def _(event):",
        '        if event["kind"] == "MeetingDetected":',
        "            listener.record()",
        "",
        "    with listener:",
        "        import signal; signal.pause()",
    ]
)

METHODS = [
    ("on", "($self, callback)",
     "Register an event handler.  Multiple calls register multiple handlers;\n"
     "all are invoked in order.  Can be used as a decorator.\n\n"
     "The handler receives a single dict with at least a ``kind`` key."),
    ("auto_record", "($self)", "Automatically record every detected meeting."),
    ("record", "($self)",
     "Start recording the current meeting.\nCall from within a ``MeetingDetected`` handler to opt in."),
    ("request_permissions", "($self)",
     "Open System Settings to grant the permissions required for recording.\n\n"
     "On macOS, Screen Recording cannot be requested via an inline dialog.\n"
     "This opens System Settings \u2192 Privacy & Security \u2192 Screen Recording so\n"
     "the user can grant access.  After granting, restart the listener."),
    ("set_sample_rate", "($self, hz)",
     "Set the PCM sample rate in Hz (default: 16000).\nMust be called before :meth:`start`."),
    ("set_output_dir", "($self, path)",
     "Set the WAV output directory (default: cwd).\nMust be called before :meth:`start`."),
    ("start", "($self)", "Start monitoring.  Events arrive via registered handlers."),
    ("stop", "($self)", "Stop monitoring and cancel any active recording."),
    ("__enter__", "($self)", None),
    ("__exit__", "($self, _exc_type, _exc_val, _exc_tb)", None),
]


def test_module_attributes():
    assert dirudo.__version__ == os.environ["DIRUDO_VERSION"]
    assert dirudo.__all__ == ["Listener", "__version__"]
    assert dirudo.__doc__ == ""


def test_class_signature_and_docstring():
    assert Listener.__text_signature__ == "()"
    assert Listener.__doc__ == CLASS_DOC


def test_method_table_order_signatures_and_docstrings():
    names = [name for name, _, _ in METHODS]
    assert [name for name in vars(Listener) if name in names] == names
    for name, signature, doc in METHODS:
        method = getattr(Listener, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ == doc, name


def test_constructor_takes_no_arguments():
    for args, kwargs in [((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError):
            Listener(*args, **kwargs)


@pytest.mark.parametrize(
    "value, error, message",
    [
        (-1, OverflowError, "out of range integral type conversion attempted"),
        (2**32, OverflowError, "out of range integral type conversion attempted"),
        (2**70, OverflowError, None),
        ("16000", TypeError, "argument 'hz'"),
        (16000.0, TypeError, "argument 'hz'"),
    ],
)
def test_set_sample_rate_refusals(value, error, message):
    with pytest.raises(error) as raised:
        Listener().set_sample_rate(value)
    if message:
        assert str(raised.value).startswith(message)


def test_set_sample_rate_accepts_the_whole_unsigned_range():
    listener = Listener()
    for hz in (0, 16000, 2**32 - 1):
        assert listener.set_sample_rate(hz) is None
    assert listener.set_sample_rate(hz=44100) is None


def test_set_output_dir_takes_only_str():
    listener = Listener()

    class Text(str):
        pass

    assert listener.set_output_dir("/tmp") is None
    assert listener.set_output_dir(path=Text("/tmp")) is None
    for bad in (pathlib.Path("/tmp"), b"/tmp", None):
        with pytest.raises(TypeError) as raised:
            listener.set_output_dir(bad)
        assert str(raised.value).startswith("argument 'path'")


@pytest.mark.parametrize(
    "path, error, message",
    [
        ("dir/rec\0ordings", ValueError, "embedded null character"),
        ("\0", ValueError, "embedded null character"),
        ("/tmp/\0", ValueError, "embedded null character"),
        ("/tmp/\udcff", UnicodeEncodeError, None),
        (pathlib.Path("/tmp/\0"), TypeError, "argument 'path'"),
        (b"dir/rec\0ordings", TypeError, "argument 'path'"),
    ],
)
def test_set_output_dir_refusals(path, error, message):
    with pytest.raises(error) as raised:
        Listener().set_output_dir(path)
    if message:
        assert str(raised.value).startswith(message)


@pytest.mark.parametrize("path", [".", "rec", "/tmp/with space", "/tmp/\u00e9\u4e2d"])
def test_set_output_dir_accepts_any_other_text(path):
    assert Listener().set_output_dir(path) is None


@pytest.mark.parametrize(
    "call",
    [
        lambda l: l.on(),
        lambda l: l.on(print, print),
        lambda l: l.on(handler=print),
        lambda l: l.set_sample_rate(),
        lambda l: l.stop(1),
        lambda l: l.__exit__(None, None),
        lambda l: Listener.stop(object()),
    ],
)
def test_standard_argument_errors(call):
    with pytest.raises(TypeError):
        call(Listener())


def test_signature_is_introspectable():
    assert str(inspect.signature(Listener.on)) == "(self, /, callback)"
