"""Where the package finds the library, and where it is installed: beside the library by cmake
--install (the tree moved afterwards), by pip from its folder offline, through SYNOVA_LIBRARY;
and that it needs scikit-learn for the estimators only."""
import os
import shutil
import subprocess
import sys

from conftest import BUILD, SOURCE

CHECK = ("import synova; net = synova.Network.create([2, 3, 1], 1, 1.0); "
         "outcome = net.train([[0, 0], [0, 1], [1, 0], [1, 1]], [0, 1, 1, 0], 1.0, 0.1); "
         "print(outcome.passes, synova.library_path)")


def python(code, **environment):
    """Runs code in a fresh interpreter whose environment names no library and no package."""
    env = {k: v for k, v in os.environ.items() if k not in ("SYNOVA_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update({k: str(v) for k, v in environment.items()})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)


def test_cmake_install_puts_the_package_beside_the_library_wherever_the_tree_moves(tmp_path):
    installed = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path / "installed")],
                               capture_output=True, text=True, timeout=240)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    (tmp_path / "installed").rename(tmp_path / "moved")
    site = tmp_path / "moved" / os.environ.get("SYNOVA_PYTHON_DIR", "")
    done = python(CHECK, PYTHONPATH=site)
    assert done.returncode == 0, done.stderr
    passes, found = done.stdout.split()
    assert passes == "918"
    assert os.path.realpath(found).startswith(str(tmp_path / "moved") + os.sep), found


def test_pip_installs_the_folder_offline_and_the_system_loader_finds_the_library(tmp_path):
    folder = tmp_path / "python"
    shutil.copytree(SOURCE / "python", folder, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
                           "--target", str(tmp_path / "site"), str(folder)], capture_output=True, text=True,
                          timeout=240)
    assert done.returncode == 0, done.stdout + done.stderr
    library = BUILD / "src" / "library"
    done = python(CHECK, PYTHONPATH=tmp_path / "site", LD_LIBRARY_PATH=library)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["918", "libsynova.so.1"]
    # Without the library anywhere, the import says what to do.
    done = python("import synova", PYTHONPATH=tmp_path / "site")
    assert done.returncode != 0 and "SYNOVA_LIBRARY" in done.stderr


def test_synova_library_names_the_library_and_no_other():
    built = BUILD / "python"
    library = BUILD / "src" / "library" / "libsynova.so.1"
    done = python(CHECK, PYTHONPATH=built, SYNOVA_LIBRARY=library)
    assert done.returncode == 0 and done.stdout.split() == ["918", str(library)], done.stderr
    done = python("import synova", PYTHONPATH=built, SYNOVA_LIBRARY="/no/such/libsynova.so")
    assert done.returncode != 0 and "SYNOVA_LIBRARY=/no/such/libsynova.so cannot be loaded" in done.stderr


def test_the_network_needs_no_scikit_learn_and_the_estimators_say_they_do():
    code = ("import sys; sys.modules['sklearn'] = None\n"
            "import synova\n" + CHECK.replace("; ", "\n") + "\n"
            "try:\n    synova.Classifier\nexcept ImportError as e:\n    print(e)\n")
    done = python(code, PYTHONPATH=BUILD / "python")
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1].startswith("synova.Classifier needs scikit-learn")
