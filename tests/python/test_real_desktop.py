"""The real desktop on a machine that has none of it: the library starts
anyway, says once what it cannot see, and nothing hangs."""

import os
import subprocess
import sys

import pytest

# The variables through which a process finds an X display, a session bus
# and a sound server.
DESKTOP_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "PULSE_SERVER", "PULSE_RUNTIME_PATH")


@pytest.mark.skipif(os.environ.get("DIRUDO_TEST_LINUX_BACKEND") != "1",
                    reason="this build has no linux backend")
def test_a_machine_without_a_desktop_is_named_once_and_the_listener_still_runs(tmp_path):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("DIRUDO_") and k not in DESKTOP_VARIABLES}
    (tmp_path / "run").mkdir(mode=0o700)
    env.update(XDG_RUNTIME_DIR=str(tmp_path / "run"), HOME=str(tmp_path))
    code = ("import dirudo\n"
            "l = dirudo.Listener(); seen = []\n"
            "l.on(seen.append)\n"
            "with l: pass\n"
            "dirudo.Listener()\n"
            "print(len(seen))\n")
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    said = result.stderr.splitlines()
    assert len(said) == 3, said
    assert all(line.startswith("dirudo: the linux desktop cannot see ") for line in said), said
    for cause in ("no sound server is running", "no X display: DISPLAY is not set",
                  "no accessibility bus: no session bus"):
        assert sum(cause in line for line in said) == 1, (cause, said)
