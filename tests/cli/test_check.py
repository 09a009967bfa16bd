"""dirudo-listen --check on a throwaway desktop of this machine (Xvfb,
openbox, a session bus with the accessibility bus, a PulseAudio server with a
null sink and a tone as microphone), whole and with a part taken away: the
exit status, the line that names what is missing and its fix, and that the
run ends by itself even when a server never answers."""

import ctypes
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from conftest import LISTEN, clean_environment

pytestmark = pytest.mark.skipif(os.environ.get("DIRUDO_TEST_LINUX_BACKEND") != "1",
                                reason="this build has no linux backend")

# --check gives up on every server within seconds; this only keeps a hang
# from stalling the suite.
CHECK_TIMEOUT = 60
PROGRAMS = ("Xvfb", "openbox", "dbus-daemon", "pulseaudio", "pactl", "gdbus")
ATSPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
DESKTOP_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                     "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG", "PULSE_COOKIE",
                     "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_STATE_HOME")
PR_SET_CHILD_SUBREAPER = 36


def wait_until(what, ready, limit=20):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if ready():
            return
        time.sleep(0.05)
    pytest.fail(f"the test desktop's {what} did not come up within {limit} s")


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def our_children():
    """Live processes whose parent is this one: what we started, and, since
    this process is a subreaper, what they left behind."""
    me = str(os.getpid())
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[1] == me and fields[0] != "Z":
                found.append(int(entry.name))
    return found


def end(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end_by = time.monotonic() + 3
    while running(pid) and time.monotonic() < end_by:
        time.sleep(0.05)
    if running(pid):
        os.kill(pid, signal.SIGKILL)


class Desktop:
    """Every process of the throwaway desktop, ended by its ID."""

    def __init__(self, root):
        self.root = root
        self.popens = []
        self.env = {k: v for k, v in clean_environment().items() if k not in DESKTOP_VARIABLES}
        self.env["HOME"] = str(root / "home")

    def start(self, *args, env=None, **kwargs):
        proc = subprocess.Popen(list(map(str, args)), env=env or self.env, stdin=subprocess.DEVNULL,
                                stderr=open(self.root / "desktop.log", "a"), **kwargs)
        self.popens.append(proc)
        return proc

    def up(self):
        missing = [p for p in PROGRAMS if shutil.which(p) is None]
        if not os.access(ATSPI_LAUNCHER, os.X_OK):
            missing.append(ATSPI_LAUNCHER)
        if missing:
            pytest.fail("the test desktop needs " + ", ".join(missing) +
                        " (apt-get install xvfb openbox dbus at-spi2-core pulseaudio "
                        "pulseaudio-utils libglib2.0-bin)")
        (self.root / "home").mkdir()
        read_end, write_end = os.pipe()
        self.start("Xvfb", "-displayfd", write_end, "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                   "-noreset", pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            pytest.fail("Xvfb did not start (see desktop.log)")
        self.env["DISPLAY"] = ":" + number
        self.start("openbox", "--sm-disable")
        wait_until("window manager", lambda: subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout.count("window id") > 0 if shutil.which("xprop") else True)

        bus_dir = self.root / "bus"
        bus_dir.mkdir(mode=0o700)
        bus = self.start("dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                         env={**self.env, "XDG_RUNTIME_DIR": str(bus_dir)}, stdout=subprocess.PIPE,
                         text=True)
        address = bus.stdout.readline().strip()
        if not address:
            pytest.fail("the session bus did not start (see desktop.log)")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.start(ATSPI_LAUNCHER)
        wait_until("accessibility bus", lambda: subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
             "--method", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True).returncode == 0)

        sound = self.root / "sound"
        sound.mkdir(mode=0o700)
        (sound / "client.conf").write_text("autospawn = no\n")
        (sound / "server.pa").write_text(
            "load-module module-native-protocol-unix auth-anonymous=1\n"
            "load-module module-null-sink sink_name=out\n"
            "load-module module-sine-source source_name=mic frequency=440\n"
            "set-default-sink out\nset-default-source mic\n")
        self.start("pulseaudio", "-n", "-F", sound / "server.pa", "--exit-idle-time=-1",
                   "--daemonize=no", "--use-pid-file=no",
                   env={**self.env, "XDG_RUNTIME_DIR": str(sound), "HOME": str(sound),
                        "PULSE_RUNTIME_PATH": str(sound / "pulse")})
        self.env.update(PULSE_SERVER=f"unix:{sound}/pulse/native", PULSE_RUNTIME_PATH=str(sound / "pulse"),
                        PULSE_CLIENTCONFIG=str(sound / "client.conf"), PULSE_COOKIE=str(sound / "cookie"))
        wait_until("sound server", lambda: subprocess.run(
            ["pactl", "info"], env=self.env, capture_output=True).returncode == 0)

    def down(self):
        for proc in reversed(self.popens):
            end(proc.pid)
            proc.wait()
        for pid in our_children():
            end(pid)
        for proc in self.popens:
            if proc.stdout:
                proc.stdout.close()
        left = [pid for pid in our_children() if running(pid)]
        assert not left, f"still running after the test: {left}"


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    # Processes that detach (the accessibility bus's daemon) stay ours to end.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        pytest.fail("this test cannot become a subreaper: " + os.strerror(ctypes.get_errno()))
    d = Desktop(tmp_path_factory.mktemp("desktop"))
    try:
        d.up()
        yield d
    finally:
        d.down()


def stand_in_chromium(desktop, tmp_path, *flags):
    """A process the identity table takes for Chromium (its executable is
    named so), with `flags` on its command line."""
    binary = tmp_path / "bin" / "chromium"
    binary.parent.mkdir(exist_ok=True)
    shutil.copy(os.path.realpath(sys.executable), binary)
    return desktop.start(binary, "-c", "import time; time.sleep(300)", *flags)


def prepared_launcher(data_home):
    entries = data_home / "applications"
    entries.mkdir(parents=True)
    (entries / "chromium.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Chromium\n"
        "Exec=chromium --force-renderer-accessibility %U\n")
    return entries / "chromium.desktop"


def check(env, tmp_path, *args):
    result = subprocess.run([LISTEN, "--check", *map(str, args)], env=env, capture_output=True,
                            text=True, timeout=CHECK_TIMEOUT, stdin=subprocess.DEVNULL)
    return result.returncode, result.stdout, result.stderr


def line(output, topic):
    """The fact about `topic` and its fix line, if any."""
    lines = output.splitlines()
    for i, text in enumerate(lines):
        if text[8:].startswith(topic):
            fix = lines[i + 1].strip() if i + 1 < len(lines) and lines[i + 1].startswith(" ") else ""
            return text, fix
    raise AssertionError(f"no line about {topic!r} in:\n{output}")


def test_everything_up_with_a_prepared_browser(desktop, tmp_path):
    launcher = prepared_launcher(tmp_path / "data")
    browser = stand_in_chromium(desktop, tmp_path, "--force-renderer-accessibility")
    try:
        env = {**desktop.env, "XDG_DATA_HOME": str(tmp_path / "data"),
               "XDG_STATE_HOME": str(tmp_path / "state")}
        before = sorted(p.name for p in tmp_path.rglob("*"))
        status, out, err = check(env, tmp_path, "--output-dir", tmp_path / "recordings")
    finally:
        end(browser.pid)
        browser.wait()
    assert status == 0, out + err
    assert "MISSING" not in out, out
    assert line(out, "sound server")[0].startswith("ok      sound server: pulseaudio "), out
    assert "'out', recorded through its monitor 'out.monitor'" in line(out, "default output")[0]
    assert "'mic'" in line(out, "default input")[0]
    assert f"X11 on {desktop.env['DISPLAY']}" in line(out, "display")[0]
    assert "window manager 'Openbox'" in line(out, "display")[0]
    assert line(out, "accessibility bus")[0].startswith("ok      accessibility bus: running")
    app, _ = line(out, f"Google Chrome (pid {browser.pid})")
    assert "started with --force-renderer-accessibility" in app, out
    assert f"your launcher {launcher} starts it" in app, out
    assert "would be made in" in line(out, "output directory")[0]
    # Changes nothing: the output directory is not made, no record written.
    assert sorted(p.name for p in tmp_path.rglob("*")) == before
    assert out.rstrip().endswith("would be fully handled")


# Each: what the environment loses, the line that must say so, words of the
# fact and of its fix.
BROKEN = [
    ("no sound server", "sound server", "none answers", "start PulseAudio or PipeWire"),
    ("a sound server that never answers", "sound server", "no answer within", "restart it"),
    ("no session bus", "accessibility bus", "no session bus", "dbus-run-session"),
    ("a session bus without the accessibility bus", "accessibility bus",
     "neither running nor startable", "apt install at-spi2-core"),
    ("no display", "display", "DISPLAY is not set", "set DISPLAY"),
    ("a display nobody serves", "display", "cannot be reached", "set DISPLAY"),
    ("a browser started without the flag", "Google Chrome", "started without "
     "--force-renderer-accessibility", "dirudo-listen --enable-accessibility"),
]


@pytest.mark.parametrize("broken, topic, fact, fix", BROKEN, ids=[b[0] for b in BROKEN])
def test_a_missing_part_is_named_with_its_fix(desktop, tmp_path, broken, topic, fact, fix):
    env = {**desktop.env, "XDG_DATA_HOME": str(tmp_path / "data"),
           "XDG_STATE_HOME": str(tmp_path / "state")}
    started = []
    hung = None
    if broken == "no sound server":
        env["PULSE_SERVER"] = f"unix:{tmp_path}/nobody-here"
    elif broken == "a sound server that never answers":
        # Connections are taken into the backlog and never answered.
        hung = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        hung.bind(str(tmp_path / "hung"))
        hung.listen(8)
        env["PULSE_SERVER"] = f"unix:{tmp_path}/hung"
    elif broken == "no session bus":
        del env["DBUS_SESSION_BUS_ADDRESS"]
        (tmp_path / "run").mkdir(mode=0o700)
        env["XDG_RUNTIME_DIR"] = str(tmp_path / "run")
    elif broken == "a session bus without the accessibility bus":
        config = tmp_path / "bus.conf"
        config.write_text(
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<auth>EXTERNAL</auth><policy context='default'><allow send_destination='*' eavesdrop='true'/>"
            "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>")
        bus = desktop.start("dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                            "--print-address=1", stdout=subprocess.PIPE, text=True)
        started.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    elif broken == "no display":
        del env["DISPLAY"]
    elif broken == "a display nobody serves":
        env["DISPLAY"] = ":" + str(free_display())
    elif broken == "a browser started without the flag":
        started.append(stand_in_chromium(desktop, tmp_path))
        # Other tests' browsers may be running too: this one's line.
        topic = f"{topic} (pid {started[-1].pid})"
    try:
        status, out, err = check(env, tmp_path)
    finally:
        for proc in started:
            end(proc.pid)
            proc.wait()
        if hung:
            hung.close()
    assert status == 1, out + err
    text, fix_line = line(out, topic)
    assert text.startswith("MISSING "), out
    assert fact in text, out
    assert fix in fix_line, out
    assert out.rstrip().endswith("missing"), out


def free_display():
    taken = {int(n[1:]) for n in os.listdir("/tmp/.X11-unix") if n[1:].isdigit()} \
        if os.path.isdir("/tmp/.X11-unix") else set()
    return next(n for n in range(200, 1000) if n not in taken and not os.path.exists(f"/tmp/.X{n}-lock"))
