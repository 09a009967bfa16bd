"""dirudo-listen on the real desktop of a machine that has none of it: the
first line names the desktop and what it cannot see, and a signal still
stops it at once."""

import os
import signal
import subprocess

import pytest

from conftest import LISTEN, RUN_TIMEOUT, clean_environment

# The variables through which a process finds an X display, a session bus
# and a sound server.
DESKTOP_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PULSE_RUNTIME_PATH")

pytestmark = pytest.mark.skipif(os.environ.get("DIRUDO_TEST_LINUX_BACKEND") != "1",
                                reason="this build has no linux backend")


def test_the_first_line_says_what_the_desktop_cannot_see_and_a_signal_stops_it(tmp_path):
    env = {k: v for k, v in clean_environment().items() if k not in DESKTOP_VARIABLES}
    (tmp_path / "run").mkdir(mode=0o700)
    env.update(XDG_RUNTIME_DIR=str(tmp_path / "run"), HOME=str(tmp_path))
    proc = subprocess.Popen([LISTEN, "--json", "--output-dir", tmp_path], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True)
    try:
        first = proc.stderr.readline()
        # Started: the permissions are told before the first pass.
        assert '"kind":"PermissionsGranted"' not in proc.stdout.readline()
        proc.send_signal(signal.SIGTERM)
        _, rest = proc.communicate(timeout=RUN_TIMEOUT)
    finally:
        proc.kill()
    assert proc.returncode == 0, first + rest
    assert first.startswith("dirudo-listen: listening on the linux desktop, which cannot see "), first
    for cause in ("no sound server is running", "no X display: DISPLAY is not set",
                  "no accessibility bus: no session bus"):
        assert first.count(cause) == 1, (cause, first)
    assert "dirudo: the linux desktop cannot see" not in rest
