#!/usr/bin/env python3
"""Checks that every test CTest knows of in a build folder runs in the test environment: each
item of TK_TEST_ENVIRONMENT (cmake/Targets.cmake) among the test's ENVIRONMENT property, as
`ctest --show-only=json-v1` reports them. A test without them would read and write the user's own
data folders.

    check-test-environment.py <ctest> <build folder> <ITEM=value>...
"""
import json
import subprocess
import sys


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build, expected = argv[1], argv[2], argv[3:]
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    wrong = []
    for test in tests:
        if test["name"].endswith("_NOT_BUILT"):
            continue  # a test program not built yet: that placeholder fails by itself
        environment = next((p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"), [])
        missing = [item for item in expected if item not in environment]
        if missing:
            wrong.append(f"{test['name']}: ENVIRONMENT {environment} lacks {missing}")
    for line in wrong[:20]:
        print(line)
    if wrong:
        print(f"{len(wrong)} of {len(tests)} tests lack the test environment")
        return 1
    print(f"all {len(tests)} tests run in the test environment: {expected}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
