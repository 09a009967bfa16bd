"""Which interpreters may import the module: the main one only, in any order."""
import pytest

# Runs STEPS in order in one fresh process: "main" imports in the main
# interpreter, "sub" tries in a new sub-interpreter. The sub-interpreter
# writes to the file descriptor directly, so the lines keep their order.
SCRIPT = """
import os, sys
try:
    import _testcapi
except ImportError:
    print("no _testcapi")
    raise SystemExit(0)
SUB = '''
import os
try:
    import dirudo
except ImportError as e:
    os.write(1, ("sub refused: %s\\\\n" % e).encode())
else:
    os.write(1, b"sub imported\\\\n")
'''
for step in STEPS:
    if step == "main":
        import dirudo
        print("main imported", dirudo.__all__, flush=True)
    else:
        assert _testcapi.run_in_subinterp(SUB) == 0
"""

MAIN = "main imported ['Listener', '__version__']"
REFUSED = "sub refused: dirudo cannot be imported in a sub-interpreter"


@pytest.mark.parametrize(
    "steps, lines",
    [
        (["sub"], [REFUSED]),
        (["main", "sub"], [MAIN, REFUSED]),
        (["sub", "main", "sub", "sub"], [REFUSED, MAIN, REFUSED, REFUSED]),
    ],
)
def test_only_the_main_interpreter_imports(run_python, steps, lines):
    result = run_python(f"STEPS = {steps!r}\n" + SCRIPT)
    assert result.returncode == 0, result.stderr
    if result.stdout == "no _testcapi\n":
        pytest.skip("this interpreter has no _testcapi")
    assert result.stdout.splitlines() == lines


def test_importing_again_hands_out_the_same_class(run_python):
    result = run_python(
        "import importlib, sys, dirudo\n"
        "first = dirudo.Listener()\n"
        "del sys.modules['dirudo']\n"
        "import dirudo as again\n"
        "print(isinstance(first, again.Listener), again.__all__, repr(again.__doc__))\n"
        "print(importlib.reload(again).Listener is type(first))\n"
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True ['Listener', '__version__'] ''", "True"]
