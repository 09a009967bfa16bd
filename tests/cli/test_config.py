"""--config FILE: the settings the user service runs with, under the command
line's options; a file with a mistake is refused before anything starts."""

import os

import pytest

from conftest import (TEST_SCENARIOS, check_recording, clean_environment, json_events,
                      run_listen)

SCENARIO = TEST_SCENARIOS / "zoom_meeting_recorded.json"
LINUX_BACKEND = os.environ.get("DIRUDO_TEST_LINUX_BACKEND") == "1"


def home_environment(home, **extra):
    """A user whose home is `home`, with no settings of their own."""
    (home / ".config").mkdir(parents=True, exist_ok=True)
    env = clean_environment(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), **extra)
    env.pop("XDG_MUSIC_DIR", None)
    return env


def ready_event(result):
    assert result.returncode == 0, result.stderr
    [ready] = [e for e in json_events(result.stdout) if e["kind"] == "RecordingReady"]
    return ready


def test_the_file_sets_the_directory_recording_and_rate(tmp_path):
    config = tmp_path / "listen.conf"
    config.write_text("# the service's settings\n"
                      "output-dir = ~/meetings\n"
                      "auto-record = on\n"
                      "sample-rate = 8000\n")
    result = run_listen("--json", "--exit-when-ready", "--config", config, "--scenario", SCENARIO,
                        env=home_environment(tmp_path))
    ready = ready_event(result)
    assert ready["mixed_path"].startswith(str(tmp_path / "meetings") + "/")
    check_recording(ready, 8000)


def test_the_command_line_wins_over_the_file(tmp_path):
    config = tmp_path / "listen.conf"
    config.write_text(f"output-dir = {tmp_path / 'from-file'}\nauto-record = off\n"
                      "sample-rate = 8000\n")
    result = run_listen("--json", "--exit-when-ready", "--auto-record", "--config", config,
                        "--output-dir", tmp_path / "from-line", "--sample-rate", 11025,
                        "--scenario", SCENARIO, env=home_environment(tmp_path))
    ready = ready_event(result)
    assert ready["mixed_path"].startswith(str(tmp_path / "from-line") + "/")
    check_recording(ready, 11025)
    assert not (tmp_path / "from-file").exists()


@pytest.mark.parametrize("music_env, user_dirs, expected", [
    ("{home}/env-music", None, "{home}/env-music"),
    (None, 'XDG_MUSIC_DIR="$HOME/Musique"\n', "{home}/Musique"),
    (None, None, "{home}/Recordings"),
])
def test_a_missing_file_means_the_defaults(tmp_path, music_env, user_dirs, expected):
    if user_dirs and not LINUX_BACKEND:
        pytest.skip("the user-dirs file is read through GLib, which this build lacks")
    home = tmp_path / "home"
    env = home_environment(home)
    if music_env:
        env["XDG_MUSIC_DIR"] = music_env.format(home=home)
    if user_dirs:
        (home / ".config" / "user-dirs.dirs").write_text(user_dirs)
    missing = home / ".config" / "dirudo" / "listen.conf"
    result = run_listen("--json", "--exit-when-ready", "--auto-record", "--config", missing,
                        "--scenario", SCENARIO, env=env)
    assert f"no config file {missing}; the defaults hold" in result.stderr
    ready = ready_event(result)
    assert ready["mixed_path"].startswith(expected.format(home=home) + "/")
    check_recording(ready, 16000)


@pytest.mark.parametrize("text, complaint", [
    ("output-dir = /tmp\nvolume = 11\n", "listen.conf:2: unknown key 'volume'"),
    ("auto-record = maybe\n", "listen.conf:1: auto-record wants on or off"),
    ("output-dir = recordings\n", "listen.conf:1: output-dir wants an absolute path"),
    ("sample-rate 8000\n", "listen.conf:1: expected 'key = value'"),
])
def test_a_file_with_a_mistake_is_refused_with_its_line(tmp_path, text, complaint):
    config = tmp_path / "listen.conf"
    config.write_text(text)
    for args in (["--scenario", SCENARIO], ["--check"]):
        result = run_listen("--config", config, *args, env=home_environment(tmp_path))
        assert result.returncode == 2
        assert result.stdout == ""
        assert f"dirudo-listen: {tmp_path}/{complaint}" in result.stderr
        assert not (tmp_path / "Recordings").exists()


def test_check_looks_at_the_files_output_directory(tmp_path):
    blocker = tmp_path / "a-file"
    blocker.write_text("")
    config = tmp_path / "listen.conf"
    config.write_text(f"output-dir = {blocker}/rec\n")
    result = run_listen("--check", "--config", config, env=home_environment(tmp_path))
    assert f"{blocker}/rec" in result.stdout
    assert result.returncode == 1
