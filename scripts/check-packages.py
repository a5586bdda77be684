#!/usr/bin/python3
"""check-packages.py [--packages FILE] BUILD_DIR...

Fails when the build or the tests used something a fresh Debian machine would
not have after scripts/setup.sh: every header, CMake file and library a build
tree used, every shared library its programs load, and every program the
tests run must come from a package setup.sh installs, from one of those
packages' dependencies (Depends and Pre-Depends, as dpkg records them; no
Recommends, as setup.sh installs without them) or from the base system
(packages of priority "required" or essential, and their dependencies).
A developer's machine usually has more installed than that, so a missing
entry in setup.sh's list would otherwise only show on a new machine.

--packages FILE reads the package list from FILE (one name a line) instead
of asking `scripts/setup.sh --list`; the check's own test uses it.
Quiet on success: one line.
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

# Programs the tests, benchmarks and scripts run. Add each new one here when a
# test starts running it; absolute where the tests name the path.
TEST_COMMANDS = [
    "sh", "cmake", "ctest",
    "pffinfo", "pffexport", "readpst",   # independent store readers
    "gs",                                # the PDF step of the printing stand-in
    "pdfinfo", "pdftotext", "pdfimages", # independent PDF readers
    "/usr/bin/python3",                  # independent reader of written mail; bench scripts
    "/usr/bin/time",                     # peak memory in bench/side-by-side.py
    "xvfb-run", "Xvfb", "xauth",         # scripts/screenshot.sh
    "openbox",                           # scripts/under-window-manager.sh
    "llvm-symbolizer",                   # source lines in sanitizer and fuzzer reports
    "/usr/sbin/dovecot", "/usr/bin/openssl",  # loopback IMAP server and its test certificates
]

# Debian 12 keeps /bin, /sbin and /lib* as links into /usr, while dpkg records
# each file under whichever of the two its package names.
MERGED_DIRS = ("/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/")


def run(args, cwd=None, check=True):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        sys.exit(f"check-packages: {' '.join(args[:3])} failed:\n{done.stderr}")
    return done


def listed_packages(path):
    if path:
        with open(path) as f:
            text = f.read()
    else:
        text = run([os.path.join(SOURCE_DIR, "scripts/setup.sh"), "--list"]).stdout
    return {line.strip() for line in text.splitlines() if line.strip()}


class Installed:
    """The installed packages and what they depend on, from dpkg's records."""

    def __init__(self):
        fields = "${Package}\t${Status}\t${Priority}\t${Essential}\t${Provides}\t${Pre-Depends}\t${Depends}\n"
        self.depends, self.providers, self.base_roots = {}, {}, set()
        for line in run(["dpkg-query", "-W", "-f", fields]).stdout.splitlines():
            name, status, priority, essential, provides, predepends, depends = line.split("\t")
            if status != "install ok installed":
                continue
            groups = [g for g in (predepends + "," + depends).split(",") if g.strip()]
            self.depends[name] = [[bare_name(a) for a in g.split("|")] for g in groups]
            for virtual in provides.split(","):
                if virtual.strip():
                    self.providers.setdefault(bare_name(virtual), set()).add(name)
            if priority == "required" or essential == "yes":
                self.base_roots.add(name)

    def closure(self, roots, base=frozenset()):
        """Everything apt installs for ROOTS without recommends on a machine
        that has BASE. Of alternatives, one that BASE has satisfies the
        dependency; otherwise apt takes the first, whichever this machine
        happens to have. Without BASE the closure is of what is installed,
        alternatives as they were chosen here (the base system itself)."""
        seen, todo = set(), list(roots)
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for group in self.depends.get(name, ()):
                if base:
                    if not any(n in base for a in group for n in self.resolve(a)):
                        todo.extend(self.resolve(group[0]))
                else:
                    todo.extend(next((r for a in group if (r := self.resolve(a))), []))
        return seen

    def resolve(self, name):
        """The installed packages NAME stands for: itself, or what provides it."""
        if name in self.depends:
            return [name]
        return sorted(self.providers.get(name, ()))


def bare_name(dependency):
    # "libfoo:any (>= 1.2) [amd64]" -> "libfoo"
    return re.split(r"[\s(:\[]", dependency.strip(), maxsplit=1)[0]


def merged_aliases(path):
    for d in MERGED_DIRS:
        if path.startswith(d):
            return [path, "/usr" + path]
        if path.startswith("/usr" + d):
            return [path, path[4:]]
    return [path]


def link_chain(path):
    """PATH, each link it passes through, and the file it finally names."""
    chain = [os.path.normpath(path)]
    while os.path.islink(chain[-1]) and len(chain) < 40:
        target = os.readlink(chain[-1])
        chain.append(os.path.normpath(os.path.join(os.path.dirname(chain[-1]), target)))
    real = os.path.realpath(path)
    if real not in chain:
        chain.append(real)
    return chain


def dpkg_owners(paths):
    """{path: set of packages} for the paths dpkg knows, in parallel batches."""
    paths = sorted(p for p in paths if not re.search(r"[*?\[\]\\]", p))
    batches = [paths[i:i + 3000] for i in range(0, len(paths), 3000)]
    owners = {}

    def query(batch):
        return run(["dpkg-query", "-S", *batch], check=False).stdout

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for out in pool.map(query, batches):
            for line in out.splitlines():
                if line.startswith("diversion by"):
                    continue
                packages, _, path = line.rpartition(": ")
                owners.setdefault(path, set()).update(
                    p.strip().split(":")[0] for p in packages.split(","))
    return owners


def is_ours(path, build_dirs):
    real = os.path.realpath(path)
    return any(real == d or real.startswith(d + "/") for d in [SOURCE_DIR, *build_dirs])


def headers_and_cmake_files(build):
    files = set()
    deps = run(["ninja", "-C", build, "-t", "deps"]).stdout
    for line in deps.splitlines():
        if line.startswith("    /"):
            files.add(line.strip())
    # The files CMake read while configuring (package configs, find modules).
    with open(os.path.join(build, "build.ninja")) as f:
        text = f.read().replace("$\n", " ")
    m = re.search(r"^build build\.ninja: RERUN_CMAKE ([^\n]*)", text, re.M)
    if m:
        for token in re.split(r"(?<!\$) ", m.group(1)):
            token = token.replace("$ ", " ").replace("$:", ":").replace("$$", "$")
            if token.startswith("/"):
                files.add(token)
    return files


def build_commands(build):
    """Each command line the build runs, split into argument lists."""
    commands = []
    for line in run(["ninja", "-C", build, "-t", "commands"]).stdout.splitlines():
        for part in line.split("&&"):
            # Only link lines need every argument; the rest, their programs.
            linking = " -o " in part and " -c " not in part
            args = shlex.split(part) if linking else part.split(None, 2)[:2]
            if args and args[0] not in (":", "cd"):
                commands.append(args)
    return commands


def programs_run(build, commands):
    """The programs the build ran: each command's program (and the compiler
    behind the ccache launcher), the build tool, pkg-config at configure time,
    and the Qt code generators CMake's autogen step runs."""
    programs = set()
    for args in commands:
        programs.add(args[0])
        if os.path.basename(args[0]) == "ccache" and len(args) > 1:
            programs.add(args[1])
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"(?:CMAKE_MAKE_PROGRAM|PKG_CONFIG_EXECUTABLE):\w+=(.+)", line)
            if m:
                programs.add(m.group(1).strip())
    for root, dirs, names in os.walk(build):
        for n in names:
            if n.endswith("Info.json") and "CMakeFiles" in root:
                with open(os.path.join(root, n)) as f:
                    programs.update(re.findall(r'"\w*_EXECUTABLE" : "(/[^"]+)"', f.read()))
    return programs


def link_inputs(build, commands):
    """Every file the linker read: what the link lines name and what the
    compiler driver adds (start files, runtime and sanitizer libraries),
    taken from the driver's own dry run (-###)."""
    compilers = ("c++", "g++", "gcc", "cc", "clang", "clang++")
    commands = [a for a in commands if re.sub(r"-[\d.]+$", "", os.path.basename(a[0])) in compilers
                and "-o" in a and "-c" not in a]

    def linker_args(args):
        done = run([*args, "-###"], cwd=build, check=False)
        lines = [l for l in done.stderr.splitlines() if l.startswith(" ")]
        return shlex.split(lines[-1]) if lines else []

    files, search, libraries = set(), [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for args in pool.map(linker_args, commands):
            static = False
            for i, arg in enumerate(args):
                value = arg.split("=", 1)[1] if arg.startswith("-") and "=" in arg else arg
                if value.startswith("/") and os.path.isfile(value):
                    files.add(value)
                elif arg.startswith("-L"):
                    search.append(arg[2:])
                elif arg in ("-Bstatic", "-static", "-dn", "-non_shared"):
                    static = True
                elif arg in ("-Bdynamic", "-dy", "-call_shared"):
                    static = False
                elif arg.startswith("-l"):
                    libraries.append((arg[2:], static))
                elif arg == "-plugin" and i + 1 < len(args):
                    files.add(args[i + 1])
    search += ["/usr/local/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
               "/usr/local/lib", "/lib", "/usr/lib"]
    search = list(dict.fromkeys(os.path.normpath(d) for d in search))
    missing = []
    for name, static in sorted(set(libraries)):
        names = [name[1:]] if name.startswith(":") else (
            [f"lib{name}.a"] if static else [f"lib{name}.so", f"lib{name}.a"])
        found = next((os.path.join(d, n) for d in search for n in names
                      if os.path.isfile(os.path.join(d, n))), None)
        if found:
            files.add(found)
            files.update(linker_script_inputs(found))
        else:
            missing.append(f"-l{name}")
    return files, missing


def linker_script_inputs(path):
    # libc.so and the like are text naming the real libraries.
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return []
    if head.startswith(b"\x7fELF") or head.startswith(b"!<arch>"):
        return []
    return [p for p in re.findall(r"(/[^\s()]+)", head.decode("latin-1")) if os.path.isfile(p)]


def loaded_libraries(build):
    """The shared libraries the built programs load, as the loader finds them."""
    programs = []
    for root, dirs, names in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for n in names:
            p = os.path.join(root, n)
            if os.access(p, os.X_OK) and os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        programs.append(p)

    # The loader's own listing is what ldd prints, at a third of its cost.
    loader = "/lib64/ld-linux-x86-64.so.2"
    lister = [loader, "--list"] if os.path.exists(loader) else ["ldd"]

    def ldd(p):
        return p, run([*lister, p], check=False).stdout

    files, missing = set(), []
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for program, out in pool.map(ldd, programs):
            for line in out.splitlines():
                if "not found" in line:
                    missing.append(f"{line.split()[0]} (loaded by {program})")
                m = re.search(r"(/\S+) \(0x", line)
                if m:
                    files.add(m.group(1))
    return files, missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[1])
    parser.add_argument("--packages", help="package list to check against instead of setup.sh's")
    parser.add_argument("build_dirs", nargs="+")
    opts = parser.parse_args()
    builds = [os.path.realpath(b) for b in opts.build_dirs]

    listed = listed_packages(opts.packages)
    installed = Installed()
    base = installed.closure(installed.base_roots)
    allowed = installed.closure(listed, base) | base

    problems = [f"{p} is in setup.sh's list but not installed" for p in sorted(listed) if p not in installed.depends]
    used, commands = set(), set(TEST_COMMANDS)
    for build in builds:
        build_lines = build_commands(build)
        commands |= programs_run(build, build_lines)
        files, missing = link_inputs(build, build_lines)
        problems += [f"{build}: the linker finds no library for {m}" for m in missing]
        used |= files | headers_and_cmake_files(build)
        files, missing = loaded_libraries(build)
        problems += [f"no file for {m}" for m in missing]
        used |= files
    used = {u for u in used if not is_ours(u, builds)}
    for command in sorted(commands):
        path = command if "/" in command else shutil.which(command)
        if path is None or not os.access(path, os.X_OK):
            problems.append(f"the command {command} is missing: add its package to PACKAGES in scripts/setup.sh")
        else:
            used.add(path)

    chains = {u: link_chain(u) for u in used}
    owners = dpkg_owners({a for c in chains.values() for p in c for a in merged_aliases(p)})
    wanted = {}
    for path, chain in sorted(chains.items()):
        owned = False
        for step in chain:
            packages = set().union(*(owners.get(a, set()) for a in merged_aliases(step)))
            if packages:
                owned = True
                if not packages & allowed:
                    wanted.setdefault(min(packages), []).append(step)
        if not owned:
            problems.append(f"{path} belongs to no Debian package")
    # Name only what to add: a package another one wanted pulls in need not be.
    covered = set()
    for package in sorted(wanted):
        if package in installed.closure(set(wanted) - {package} - covered, base):
            covered.add(package)
        else:
            files = sorted(set(wanted[package]))
            more = f" and {len(files) - 1} more" if len(files) > 1 else ""
            problems.append(f"add {package} to PACKAGES in scripts/setup.sh (it provides {files[0]}{more})")

    if problems:
        print("The build or the tests use what scripts/setup.sh does not install:", file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        sys.exit(1)
    print(f"Package check: {len(used)} files and programs, all from the set-up packages.")


if __name__ == "__main__":
    main()
