"""The man page keeps up with the program: the same options, with the same
value names, as --help; every option in its synopsis; and it renders without
a warning."""

import os
import pathlib
import re
import subprocess

from conftest import run_listen

MAN_PAGE = pathlib.Path(os.environ.get("DIRUDO_MAN_PAGE", ""))


def help_options():
    """{option: value name or None} from the options part of --help."""
    text = run_listen("--help").stdout
    listed = text.split("\noptions:\n", 1)[1].split("\n\n", 1)[0]
    return {m[1]: m[2] for m in re.finditer(r"^  (--[a-z-]+)(?: ([A-Z]+))?", listed, re.M)}


def man_sections():
    sections, name = {}, None
    for line in MAN_PAGE.read_text().splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def unescape(roff):
    return roff.replace("\\-", "-")


def man_options():
    """{option: value name or None} from the tagged paragraphs of OPTIONS."""
    lines = man_sections()["OPTIONS"]
    options = {}
    for tag, item in zip(lines, lines[1:]):
        if tag != ".TP":
            continue
        m = re.fullmatch(r'\.BI? (\S+)(?: " ([A-Z]+)")?', unescape(item))
        assert m, f"an option's tag the test does not read: {item}"
        options[m[1]] = m[2]
    return options


def test_man_page_lists_the_options_of_help():
    assert man_options() == help_options()


def test_synopsis_names_every_option():
    synopsis = unescape("\n".join(man_sections()["SYNOPSIS"]))
    named = set(re.findall(r"--[a-z-]+", synopsis))
    assert named == set(help_options())


def test_man_page_renders_without_warnings():
    rendered = subprocess.run(
        ["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", str(MAN_PAGE)],
        capture_output=True, text=True, env={**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "80"})
    assert rendered.returncode == 0 and rendered.stderr == "", rendered.stderr
    text = re.sub(".\b", "", rendered.stdout)  # bold as overstrike
    assert "SYNOPSIS" in text and "EXIT STATUS" in text
