#!/usr/bin/env python3
"""Builds the worked example of docs/library.md as its reader would, against
the library as installed, and runs it against the station.

What is built and run comes from the guide's own text, so the two cannot
drift: each part is the block right after a line `<!-- library example:
NAME -->`. `dial.c` is the program; `run` a console session whose `$ ` lines
run one after another in one shell (in a folder holding dial.c), every other
line being what they print, standard output and standard error together;
`CMakeLists.txt` the CMake project; `static` the line that links it
statically with pkg-config; `windows` the lines that build it with mingw
against the Windows .zip (`zip=...` first, naming the unpacked folder);
`dial.py` the same handset on the Python module, which prints what dial
prints.

The library is the build tree's, installed as its components `library`,
`dev` and `python` into a scratch prefix (--build); or one installed already: --prefix
PREFIX, with --sysroot ROOT when it lies under ROOT (the .deb packages
unpacked with dpkg-deb -x into ROOT, PREFIX /usr). A user of a prefix that
is not the system's points the tools there: PKG_CONFIG_PATH,
PKG_CONFIG_SYSROOT_DIR with a sysroot, CMAKE_PREFIX_PATH, and
LD_LIBRARY_PATH for a program built with pkg-config (CMake builds the run
path in).

Usage: library_example_test.py --station CMD (--build DIR | --prefix PREFIX
       [--sysroot ROOT]) SCENARIO, or --list;
       library_example_test.py --station 'WINE STATION.exe' (--windows-tree DIR |
       --zip-folder DIR) --wine WINE windows (the Windows leg; the tree is
       installed as above, the folder is an unpacked .zip's top).
Runs inside tests/e2e/netns.sh, so port 1810 is private.
"""
import glob
import os
import re
import shlex
import tempfile

from harness import expect, expect_equal, run, run_scenarios, scenario
from stationlib import Station

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                      os.pardir)
GUIDE = os.path.join(SOURCE, "docs", "library.md")
BLOCK = re.compile(r"^<!-- library example: (\S+) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)
# The flags every build of the example takes: the guide's pkg-config lines
# show them, and the CMake builds get them too.
C_FLAGS = "-std=c99 -Wall -Wextra -Werror -pedantic"
STATION_ADDRESS = ["127.0.0.1", "1810"]


def guide_blocks():
    with open(GUIDE, encoding="utf-8") as f:
        blocks = dict(BLOCK.findall(f.read()))
    for name in ("dial.c", "run", "CMakeLists.txt", "static", "windows", "dial.py"):
        expect(name in blocks, "docs/library.md has no block marked library example: " + name)
    return blocks


def console_steps(text):
    """[(command, expected lines)] of a console block."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        else:
            expect(steps, "the run block's first line is no command", line)
            steps[-1][1].append(line)
    return steps


def dial_runs(steps):
    """{arguments: (expected output lines, exit status)} of the run block's
    `./dial` commands; the status is 0 unless an `echo $?` right after tells
    another."""
    runs = {}
    for i, (command, expected) in enumerate(steps):
        words = shlex.split(command)
        if words[0] == "./dial":
            status = 0
            if i + 1 < len(steps) and steps[i + 1][0] == "echo $?":
                status = int(steps[i + 1][1][0])
            runs[tuple(words[1:])] = (expected, status)
    expect(tuple(STATION_ADDRESS) in runs, "the run block dials no station at %s port %s"
           % tuple(STATION_ADDRESS))
    return runs


def project_folder(blocks, target=None):
    """A scratch folder holding dial.c and, with `target`, the guide's
    CMakeLists.txt linking that target instead of basestation::basestation."""
    folder = tempfile.mkdtemp()
    with open(os.path.join(folder, "dial.c"), "w", encoding="utf-8") as f:
        f.write(blocks["dial.c"])
    if target is not None:
        cmake = blocks["CMakeLists.txt"]
        expect(cmake.count("basestation::basestation") == 1,
               "the guide's CMakeLists.txt links basestation::basestation once", cmake)
        with open(os.path.join(folder, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(cmake.replace("basestation::basestation", target))
    return folder


class Installed:
    """The library as a user of its prefix sees it: where its files are and
    the environment that points the tools there."""

    def __init__(self, ctx):
        if ctx.prefix is None:
            # The build tree, installed as the packages split it.
            root, prefix = "", tempfile.mkdtemp()
            for component in ("library", "dev", "python"):
                result = run(["cmake", "--install", ctx.build, "--prefix", prefix,
                              "--component", component])
                expect(result.rc == 0, "cmake --install --component " + component, result)
        else:
            root, prefix = ctx.sysroot or "", ctx.prefix
        self.top = root + prefix
        found = glob.glob(os.path.join(self.top, "lib*", "pkgconfig", "basestation.pc")) + \
            glob.glob(os.path.join(self.top, "lib", "*", "pkgconfig", "basestation.pc"))
        expect(len(found) == 1, "one basestation.pc under " + self.top, found)
        self.pc_file = found[0]
        self.libdir = os.path.dirname(os.path.dirname(self.pc_file))
        self.env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(self.pc_file),
                        CMAKE_PREFIX_PATH=self.top)
        if root:
            self.env["PKG_CONFIG_SYSROOT_DIR"] = root
        expect_equal(self.tool(["pkg-config", "--path", "basestation"]),
                     [self.pc_file], "the basestation.pc pkg-config reads")

    def tool(self, argv, **how):
        result = run(argv, env=self.env, **how)
        expect(result.rc == 0, " ".join(argv), result)
        return result.out

    def run_env(self):
        """A program built with pkg-config finds the shared library so."""
        return dict(self.env, LD_LIBRARY_PATH=self.libdir)


def needed(program):
    """The shared libraries `program` names (readelf -d), or None for a
    program with no dynamic section: a static one."""
    result = run(["readelf", "-d", program])
    expect(result.rc == 0, "readelf -d " + program, result)
    if any("There is no dynamic section" in line for line in result.out):
        return None
    return [line.split("[", 1)[1].rstrip("]") for line in result.out if "(NEEDED)" in line]


def expect_dials(ctx, argv, blocks, env=None, cwd=None):
    """Runs the built program against a fresh station: what it prints and its
    status must be the guide's."""
    expected, status = dial_runs(console_steps(blocks["run"]))[tuple(STATION_ADDRESS)]
    with Station(ctx.station) as _station:
        result = run(argv + STATION_ADDRESS, env=env, cwd=cwd)
    expect_equal((result.rc, result.out + result.err), (status, expected),
                 "%s against the station: (exit status, output)" % " ".join(argv))


@scenario
def scenario_pkg_config(ctx):
    """The guide's session whole: the pkg-config build, the calls the station
    answers, the connect nothing answers."""
    blocks = guide_blocks()
    installed = Installed(ctx)
    folder = project_folder(blocks)
    steps = console_steps(blocks["run"])
    flags = "$(pkg-config --cflags --libs basestation)"
    expect(any(command.startswith("cc " + C_FLAGS + " ") and flags in command
               for command, _ in steps),
           "the run block builds with `cc %s ... %s`" % (C_FLAGS, flags))
    # $? after a printed command line is still that of the command before it.
    script = ["exec 2>&1", "status=0"]
    for command, _ in steps:
        script.append("printf '%%s\\n' %s" % shlex.quote("$ " + command))
        script.append("(exit $status); " + command + "\nstatus=$?")
    with Station(ctx.station) as _station:
        result = run(["bash", "-c", "\n".join(script) + "\n"], cwd=folder,
                     env=installed.run_env())
    got = result.out
    want = [line for command, expected in steps for line in ["$ " + command] + expected]
    expect(got == want, "the guide's session is not what the commands print:\n--- the guide\n%s\n"
           "--- the commands\n%s" % ("\n".join(want), "\n".join(got + result.err)))
    linked = needed(os.path.join(folder, "dial"))
    expect(linked is not None and "libbasestation.so.1" in linked,
           "the pkg-config build links libbasestation.so.1", linked)


def cmake_build(ctx, installed, folder):
    """Configures and builds the example's CMake project: the program."""
    build = os.path.join(folder, "build")
    installed.tool(["cmake", "-S", folder, "-B", build, "-DCMAKE_C_FLAGS=" + C_FLAGS])
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        found = re.search(r"^basestation_DIR:PATH=(.*)$", f.read(), re.M)
    expect(found is not None and os.path.realpath(found.group(1)) == os.path.realpath(
        os.path.join(installed.libdir, "cmake", "basestation")),
        "find_package found the installed package", found and found.group(1))
    installed.tool(["cmake", "--build", build])
    return os.path.join(build, "dial")


@scenario
def scenario_cmake(ctx):
    """The guide's CMakeLists.txt: the shared library, its run path built in."""
    blocks = guide_blocks()
    installed = Installed(ctx)
    program = cmake_build(ctx, installed, project_folder(blocks, "basestation::basestation"))
    linked = needed(program)
    expect(linked is not None and "libbasestation.so.1" in linked,
           "basestation::basestation links libbasestation.so.1", linked)
    expect_dials(ctx, [program], blocks, env=installed.env)


@scenario
def scenario_cmake_static(ctx):
    """basestation::static from C: the C++ runtime comes with the target."""
    blocks = guide_blocks()
    installed = Installed(ctx)
    program = cmake_build(ctx, installed, project_folder(blocks, "basestation::static"))
    linked = needed(program)
    expect(linked is not None and not any(lib.startswith("libbasestation") for lib in linked),
           "basestation::static links no libbasestation.so", linked)
    expect_dials(ctx, [program], blocks, env=installed.env)


@scenario
def scenario_static_pkg_config(ctx):
    """The guide's static line: a program that needs no shared library."""
    blocks = guide_blocks()
    installed = Installed(ctx)
    folder = project_folder(blocks)
    line = blocks["static"].strip()
    expect(line.startswith("cc " + C_FLAGS + " ") and "--static" in line,
           "the static block builds with cc %s and pkg-config --static" % C_FLAGS, line)
    result = run(["bash", "-c", line], cwd=folder, env=installed.env)
    # The linker's warning of getaddrinfo in a static program is the guide's
    # to tell, not a failure.
    expect(result.rc == 0, "the guide's static build", result)
    expect_equal(needed(os.path.join(folder, "dial")), None, "the shared libraries it needs")
    expect_dials(ctx, ["./dial"], blocks, env=installed.env, cwd=folder)


@scenario
def scenario_python(ctx):
    """The guide's dial.py on the installed module: what dial prints, against
    the station and against nothing."""
    blocks = guide_blocks()
    installed = Installed(ctx)
    module = glob.glob(os.path.join(installed.top, "lib", "python3", "dist-packages",
                                    "basestation.py"))
    expect(len(module) == 1, "the module installed where Debian's python3 finds it", module)
    folder = project_folder(blocks)
    with open(os.path.join(folder, "dial.py"), "w", encoding="utf-8") as f:
        f.write(blocks["dial.py"])
    env = dict(installed.run_env(), PYTHONPATH=os.path.dirname(module[0]))
    for args, (expected, status) in dial_runs(console_steps(blocks["run"])).items():
        argv = ["python3", "dial.py"] + list(args)
        if list(args) == STATION_ADDRESS:
            with Station(ctx.station) as _station:
                result = run(argv, cwd=folder, env=env)
        else:
            result = run(argv, cwd=folder, env=env)
        expect_equal((result.rc, result.out + result.err), (status, expected),
                     "python3 dial.py %s: (exit status, output)" % " ".join(args))


@scenario(listed=False)
def scenario_windows(ctx):
    """The guide's mingw build against the Windows tree installed, dial.exe
    run under Wine against the station there, and against nothing."""
    expect((ctx.windows_tree or ctx.zip_folder) and ctx.wine,
           "the windows scenario needs --windows-tree or --zip-folder, and --wine")
    blocks = guide_blocks()
    zip_folder = ctx.zip_folder
    if zip_folder is None:
        zip_folder = tempfile.mkdtemp()
        for component in ("library", "dev"):
            result = run(["cmake", "--install", ctx.windows_tree, "--prefix", zip_folder,
                          "--component", component])
            expect(result.rc == 0, "cmake --install --component " + component, result)
    folder = project_folder(blocks)
    commands = blocks["windows"].strip().splitlines()
    expect(commands[0].startswith("zip="), "the windows block names the zip's folder first",
           commands[0])
    script = "set -e\nzip=%s\n%s\n" % (shlex.quote(zip_folder), "\n".join(commands[1:]))
    result = run(["bash", "-c", script], cwd=folder)
    expect(result.rc == 0 and not result.out and not result.err,
           "the guide's mingw build, without a word", result)
    # What the Windows program needs beyond the system: the library's DLL.
    dump = run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(folder, "dial.exe")])
    dlls = [line.split(":", 1)[1].strip() for line in dump.out if "DLL Name:" in line]
    expect("libbasestation-1.dll" in dlls, "dial.exe imports libbasestation-1.dll", dlls)
    wine = shlex.split(ctx.wine)
    for args, (expected, status) in dial_runs(console_steps(blocks["run"])).items():
        argv = wine + ["dial.exe"] + list(args)
        if list(args) == STATION_ADDRESS:
            with Station(ctx.station) as _station:
                result = run(argv, cwd=folder)
        else:
            result = run(argv, cwd=folder)
        # The guide's messages name its program ./dial; here it is dial.exe,
        # whose messages still say dial.
        expect_equal((result.rc, result.out + result.err), (status, expected),
                     "dial.exe %s under Wine: (exit status, output)" % " ".join(args))


def options(parser):
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "default"),
                        help="the build tree whose library is installed and built against")
    parser.add_argument("--prefix", help="an installed library's prefix (instead of --build)")
    parser.add_argument("--sysroot", default="",
                        help="the folder the prefix lies under (an unpacked .deb)")
    parser.add_argument("--windows-tree", help="the Windows build tree (the windows scenario)")
    parser.add_argument("--zip-folder",
                        help="the unpacked Windows .zip's top folder (instead of --windows-tree)")
    parser.add_argument("--wine", help="the Wine loader (the windows scenario)")


if __name__ == "__main__":
    run_scenarios(options)
