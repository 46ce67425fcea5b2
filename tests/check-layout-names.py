#!/usr/bin/env python3
"""Checks the naming form of benchmark and fuzz programs (docs/architecture.md, Layout):

- every program's main file is bench/<Area>Bench.cpp or tests/fuzz/<Area>Fuzz.cpp, directly in
  its folder, and its target is bench_<area> or fuzz_<area> (<Area> in lower case, `_` where a word
  starts); no other file in those folders ends in Bench.cpp or Fuzz.cpp;
- each fragment (<area>.cmake) is named after a source folder, `_` for `/` (bench/kits.cmake
  holds the benchmark that sets several kits side by side);
- each seed folder tests/fuzz/corpus/<target> belongs to a fuzz target;
- the README's benchmark table lists every benchmark program and nothing else.

    check-layout-names.py <source folder>
"""
import pathlib
import re
import sys

# tk_bench(<target> SOURCES <first file> ...) and tk_fuzz(<target> SOURCE <file> ...)
DECLARATION = re.compile(r"tk_(bench|fuzz)\(\s*(\w+)\s+SOURCES?\s+(\S+)")


def target_name(kind, area):
    """`LMADBannerClickPlan` -> `lmad_banner_click_plan`, prefixed by the kind."""
    words = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", area)
    words = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", words)
    return f"{kind}_{words.lower()}"


def check_folder(root, kind, folder, suffix, extra_fragments):
    wrong = []
    where = root / folder
    targets = set()
    main_files = set()
    for sub in sorted(p for p in where.iterdir() if p.is_dir() and p.name != "corpus"):
        wrong.append(f"{sub.relative_to(root)}: a sub-folder; programs live directly in {folder}/")
    for fragment in sorted(where.glob("*.cmake")):
        stem = fragment.stem
        if stem not in extra_fragments and not (root / stem.replace("_", "/")).is_dir():
            wrong.append(f"{fragment.relative_to(root)}: names no source folder")
        for declared_kind, target, source in DECLARATION.findall(fragment.read_text()):
            if declared_kind != kind:
                continue
            file = pathlib.PurePosixPath(source).name
            targets.add(target)
            main_files.add(file)
            folder_var = source.startswith(("${CMAKE_CURRENT_LIST_DIR}/", "${CMAKE_CURRENT_SOURCE_DIR}/"))
            if not folder_var or "/" in source.split("}/", 1)[1]:
                wrong.append(f"{fragment.relative_to(root)}: {target}'s file {source} is not directly in {folder}/")
            if not file.endswith(suffix + ".cpp"):
                wrong.append(f"{fragment.relative_to(root)}: {target}'s main file {file} is not <Area>{suffix}.cpp")
                continue
            expected = target_name(kind, file[: -len(suffix + ".cpp")])
            if target != expected:
                wrong.append(f"{fragment.relative_to(root)}: {file} is {target}, the form gives {expected}")
    for file in sorted(p.name for p in where.glob("*.cpp")):
        if file.endswith(suffix + ".cpp") and file not in main_files:
            wrong.append(f"{folder}/{file}: named as a program's main file, but no program's")
    return targets, wrong


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    benches, wrong = check_folder(root, "bench", "bench", "Bench", {"kits"})
    fuzzers, wrong_fuzz = check_folder(root, "fuzz", "tests/fuzz", "Fuzz", set())
    wrong += wrong_fuzz
    corpus = root / "tests/fuzz/corpus"
    if corpus.is_dir():
        for seeds in sorted(p.name for p in corpus.iterdir()):
            if seeds not in fuzzers:
                wrong.append(f"tests/fuzz/corpus/{seeds}: no fuzz target of that name")
    readme = (root / "README.md").read_text()
    section = readme.split("## Benchmarks", 1)[1].split("\n## ", 1)[0] if "## Benchmarks" in readme else ""
    listed = re.findall(r"^\| `(bench_\w+)` \|", section, re.MULTILINE)
    for target in sorted(benches - set(listed)):
        wrong.append(f"README.md: the benchmark table lacks {target}")
    for target in sorted(set(listed) - benches):
        wrong.append(f"README.md: the benchmark table lists {target}, which no fragment declares")
    for line in wrong:
        print(line)
    if wrong:
        print(f"{len(wrong)} names out of form")
        return 1
    print(f"{len(benches)} benchmark programs and {len(fuzzers)} fuzz targets in form")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
