"""A small CMake project that the checks of the configure-time checks write
from a table of files, plant one fault in and configure.

One tree and one build folder serve every case of a check: the compiler is
looked for once, and each case only configures again (a fresh project per
case took minutes on a loaded two-core machine). A file's text may name
"{check}", the CMake file under test; a fixture's CMakeLists.txt includes
plant.cmake (OPTIONAL), which a case may write.
"""
import os
import subprocess
import sys
import tempfile


def check_file(name):
    """The path of cmake/<name> in the source folder the check was given as
    its first argument (taken off sys.argv so that unittest does not see it),
    or in the tree this file lies in."""
    root = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return os.path.join(root, "cmake", name)


class Project:
    def __init__(self, files, check):
        self.files = files
        self.check = check
        self.tree = None

    def configure(self, plant):
        """Writes the fixture with one line (plant: a file's name and the line)
        appended to one of its files, or none, and configures it; the run."""
        if self.tree is None:
            self.tree = tempfile.TemporaryDirectory()
        for name, text in self.files.items():
            path = os.path.join(self.tree.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text.replace("{check}", self.check.replace(os.sep, "/")))
        plant_file = os.path.join(self.tree.name, "plant.cmake")
        if os.path.exists(plant_file):
            os.remove(plant_file)
        if plant:
            name, line = plant
            with open(os.path.join(self.tree.name, name), "a") as f:
                f.write(line + "\n")
        return subprocess.run(["cmake", "-S", self.tree.name, "-B", os.path.join(self.tree.name, "build")],
                               capture_output=True, text=True)

    def assert_each_fails_naming(self, test, cases):
        """Each case (its name, its plant, the way the configure must name)
        fails the configure, and the message names the way."""
        for name, plant, way in cases:
            with test.subTest(name):
                run = self.configure(plant)
                test.assertNotEqual(run.returncode, 0, f"{name}: the configure passed")
                text = " ".join((run.stdout + run.stderr).split())
                test.assertIn(way, text)
