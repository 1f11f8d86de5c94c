#!/usr/bin/env python3
"""Checks every `#include "..."` under src/ against the folders' include rules and looks for
include cycles between files.

    scripts/check-includes.py [SOURCE_DIR]   # the project's root, the folder that holds src/
    scripts/check-includes.py --self-test    # the fixture in tests/fixtures/include_rules/

Prints each forbidden include (which file includes which, against which rule), each cycle (its
files and one way round it) and each platform conditional outside the platform's own files; exits 1
when there is any, 0 when the tree keeps the rules.
"""
import fnmatch
import os
import re
import sys

# Paths are relative to src/. A pattern ending in "/" is a whole folder with its subfolders;
# other patterns are shell patterns over the path ("*" also matches "/").

# The folders from the ground up. A file may include its own folder and the folders below it,
# never one above: what the units stand on (common/) sits under them, the composition root
# (home/) over them, and the window over all.
ORDER = ["base/", "platform/", "session/", "common/", "connection/", "panes/", "remote_ops/",
         "transfers/", "updates/", "home/", "window/", "main.cpp"]

# Which files may include which. A file takes the rule of the longest folder (or file) that holds
# it; it may include what "may include" names, except what "never" names.
RULES = [
    (folder, ORDER[:level + 1], []) for level, folder in enumerate(ORDER)
] + [
    # The Win32 helpers stand on the Windows headers alone.
    ("platform/windows/",    ["platform/windows/"],                           []),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
# A header that CMake writes into the build tree: its template, named as the header plus ".in".
TEMPLATE_SUFFIX = ".h.in"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def matches(path, pattern):
    if pattern.endswith("/"):
        return path.startswith(pattern)
    return fnmatch.fnmatchcase(path, pattern)


def rule_for(path):
    owners = [rule for rule in RULES if matches(path, rule[0])]
    return max(owners, key=lambda rule: len(rule[0]), default=None)


def allowed(rule, target):
    _, may, never = rule
    return any(matches(target, p) for p in may) and not any(matches(target, p) for p in never)


def describe(rule):
    owner, may, never = rule
    text = f"{owner} may include {', '.join(may)}"
    return text + (f", but never {', '.join(never)}" if never else "")


def scan(src):
    """Every source file under src (relative paths) with its quoted includes: (line, written, resolved)."""
    files = {}
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES + (TEMPLATE_SUFFIX,)):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, src).replace(os.sep, "/").removesuffix(".in")
            includes = []
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        includes.append((number, m.group(1), resolve(src, path, m.group(1))))
            files[path] = includes
    return files


def resolve(src, path, written):
    # As the compiler looks: beside the including file first, then from src/.
    for base in (os.path.dirname(path), ""):
        candidate = os.path.normpath(os.path.join(base, written)).replace(os.sep, "/")
        if candidate.startswith("../"):
            continue
        if os.path.isfile(os.path.join(src, candidate)) or os.path.isfile(os.path.join(src, candidate + ".in")):
            return candidate
    return None


def implemented_header(path, includes):
    """The header a source file implements: its first include, when that is in its own folder."""
    if path.endswith(".h") or path.endswith(".hpp") or not includes:
        return None
    first = includes[0][2]
    return first if first and os.path.dirname(first) == os.path.dirname(path) else None


def cycles(files):
    """Groups of files that include each other back, each with one way round.

    A header counts together with the source files that implement it: a file that includes a
    header depends on its source too, so a source that includes back a header that includes its
    own header closes a circle."""
    implements = {path: implemented_header(path, incs) for path, incs in files.items()}
    owner = {path: implements[path] or path for path in files}
    edges = {path: [] for path in files}  # includes, and "is implemented in"
    for path, incs in files.items():
        for _, _, target in incs:
            if target and target != implements[path]:
                edges[path].append(target)
        if implements[path]:
            edges[implements[path]].append(path)
    graph = {node: set() for node in set(owner.values())}
    for path, targets in edges.items():
        graph[owner[path]].update(owner[t] for t in targets if owner[t] != owner[path])

    members = {}
    for path, node in owner.items():
        members.setdefault(node, []).append(path)
    found = []
    for group in strongly_connected(graph):
        if len(group) > 1:
            paths = sorted(p for node in group for p in members[node])
            way = shortest_round(edges, paths)
            steps = [(a, "is implemented in" if implements[b] == a else "includes", b) for a, b in zip(way, way[1:])]
            found.append((paths, steps))
    return sorted(found)


def strongly_connected(graph):
    """Tarjan's algorithm, iterative so that a long chain cannot reach Python's recursion limit."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        work = [(start, iter(sorted(graph[start])))]
        while work:
            node, steps = work[-1]
            step = next(steps, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = len(index)
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(graph[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while not group or group[-1] != node:
                    group.append(stack.pop())
                    on_stack.discard(group[-1])
                groups.append(group)
    return groups


def shortest_round(edges, paths):
    """The shortest way from the group's first header back to itself, inside the group."""
    inside = set(paths)
    first = next((p for p in paths if p.endswith((".h", ".hpp"))), paths[0])
    came_from, frontier = {first: None}, [first]
    while frontier:
        following = []
        for node in frontier:
            for step in sorted(edges[node]):
                if step == first:
                    way = [first]
                    while node is not None:
                        way.append(node)
                        node = came_from[node]
                    return way[::-1]
                if step in inside and step not in came_from:
                    came_from[step] = node
                    following.append(step)
        frontier = following
    return [first]


def check(root, out):
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"no src/ folder in {root}", file=out)
        return 2
    files = scan(src)
    problems = 0

    breaches = {}  # rule -> lines
    for path, includes in files.items():
        rule = rule_for(path)
        if rule is None:
            print(f"src/{path}: no include rule covers this file; add its folder to RULES", file=out)
            problems += 1
            continue
        for number, written, target in includes:
            if target is None:
                print(f'src/{path}:{number}: includes "{written}", which is not in src/', file=out)
                problems += 1
            elif not allowed(rule, target):
                breaches.setdefault(rule[0], []).append(f"src/{path}:{number} includes {target}")
                problems += 1
    for rule in RULES:
        if rule[0] in breaches:
            print(f"against the rule {describe(rule)}:", file=out)
            for line in breaches[rule[0]]:
                print(f"    {line}", file=out)

    for group, steps in cycles(files):
        print(f"include cycle of {len(group)} files, one way round:", file=out)
        for a, verb, b in steps:
            print(f"    src/{a} {verb} src/{b}", file=out)
        print("  its files:", file=out)
        for member in group:
            print(f"    src/{member}", file=out)
        problems += 1

    if problems:
        print(f"{problems} include rule {'breach' if problems == 1 else 'breaches'} in src/", file=out)
        return 1
    print(f"the includes of {len(files)} files in src/ keep the rules", file=out)
    return 0


# Only a platform's own files choose by platform: foo_posix / foo_windows / foo_linux, and what is
# under platform/windows/. Everywhere else such a choice is a pair of those files.
PLATFORM_FILE = re.compile(r"(^platform/windows/|_(posix|windows|linux)\.(h|cpp)$)")
PLATFORM_CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(Q_OS_WIN\w*|_WIN32|_WIN64)\b")


def check_platform_conditionals(root, out):
    """Every preprocessor test of the platform outside the platform's own files."""
    src = os.path.join(root, "src")
    found = []
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            if not name.endswith(SOURCE_SUFFIXES + (TEMPLATE_SUFFIX,)) or PLATFORM_FILE.search(path):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = PLATFORM_CONDITIONAL.match(line)
                    if m:
                        found.append(f"src/{path}:{number}: chooses by {m.group(2)}")
    if not found:
        return 0
    print("platform choices outside a *_posix, *_windows or *_linux file (make them a pair of those):", file=out)
    for line in found:
        print(f"    {line}", file=out)
    print(f"{len(found)} platform {'choice' if len(found) == 1 else 'choices'} outside the platform files in src/",
          file=out)
    return 1


def check_all(root, out):
    status = check(root, out)
    return status if status == 2 else max(status, check_platform_conditionals(root, out))


def self_test():
    import difflib
    import io

    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "include_rules")
    out = io.StringIO()
    status = check_all(fixture, out)
    with open(os.path.join(fixture, "expected.txt"), encoding="utf-8") as f:
        expected = f.read()
    if status == 1 and out.getvalue() == expected:
        print("the fixture's reports are the expected ones")
        return 0
    if status != 1:
        print(f"exit status {status}, not 1")
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.getvalue().splitlines(True),
                                               "expected.txt", "report"))
    return 1


def main(args):
    if args == ["--self-test"]:
        return self_test()
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    return check_all(root, sys.stdout)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
