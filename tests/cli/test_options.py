"""The command line: what each option does and the exit statuses."""

import re

import pytest

from conftest import TEST_SCENARIOS, clean_environment, run_listen


def test_help_and_version_print_and_succeed():
    helped = run_listen("--help")
    assert helped.returncode == 0
    assert helped.stdout.startswith("usage: dirudo-listen")
    for option in ("--json", "--auto-record", "--output-dir", "--sample-rate", "--scenario",
                   "--exit-when-ready", "--version"):
        assert option in helped.stdout

    version = run_listen("--version")
    assert version.returncode == 0
    assert re.fullmatch(r"dirudo-listen \d+\.\d+\.\d+\n", version.stdout)


@pytest.mark.parametrize("args, complaint", [
    (["--bogus"], "unknown option '--bogus'"),
    (["-x"], "unknown option '-x'"),
    (["stray"], "unexpected argument 'stray'"),
    (["--sample-rate"], "option '--sample-rate' needs a value"),
    (["--output-dir="], "option '--output-dir' needs a value"),
    (["--output-dir", ""], "option '--output-dir' needs a value"),
    (["--output-dir", "rec\udcff"], "--output-dir wants a path in UTF-8"),
    (["--sample-rate", "fast"], "--sample-rate wants a whole number"),
    (["--sample-rate=0"], "--sample-rate wants a whole number"),
    (["--sample-rate", "4294967296"], "--sample-rate wants a whole number"),
    (["--sample-rate", "-16000"], "--sample-rate wants a whole number"),
    (["--json=yes"], "option '--json' takes no value"),
])
def test_bad_command_lines_give_usage_and_exit_2(args, complaint):
    result = run_listen(*args)
    assert result.returncode == 2
    assert result.stdout == ""
    assert f"dirudo-listen: {complaint}" in result.stderr
    assert "usage: dirudo-listen" in result.stderr


def test_output_dir_is_created(tmp_path):
    target = tmp_path / "a" / "b"
    result = run_listen("--scenario", TEST_SCENARIOS / "zoom_meeting.json", "--exit-when-ready",
                        "--output-dir", target)
    assert result.returncode == 0, result.stderr
    assert target.is_dir()


def test_output_dir_that_cannot_be_made_fails_clearly(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    result = run_listen("--output-dir", blocker / "sub", "--scenario",
                        TEST_SCENARIOS / "zoom_meeting.json")
    assert result.returncode == 1
    assert f'cannot create output directory "{blocker / "sub"}"' in result.stderr


@pytest.mark.parametrize("args, env, complaint", [
    (["--scenario", "/nonexistent/meeting.json"], {}, "/nonexistent/meeting.json"),
    ([], {"DIRUDO_PLATFORM": "amiga"}, 'unknown backend "amiga"'),
])
def test_a_desktop_that_cannot_be_had_fails_clearly(args, env, complaint):
    result = run_listen(*args, env=clean_environment(**env))
    assert result.returncode == 1
    assert complaint in result.stderr
    assert result.stdout == ""
