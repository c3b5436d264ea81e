#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/spdx-headers on a small checkout of its own: --check finds the sources without the
# licence line, adding puts it first (after a "#!" line), leaves other files and files that
# have one alone, keeps the mode, and a second run changes nothing.
# Usage: spdx_headers_test.sh SOURCE_DIR. Exit 77 (skipped) without git.
set -euo pipefail
script=$1/scripts/spdx-headers
command -v git >/dev/null || { echo "skipped: git is not installed"; exit 77; }
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q .
mkdir -p src cmake tools
printf '#pragma once\nint f();\n' >src/a.h
printf 'int f() { return 1; }\n' >src/a.cpp
printf 'add_library(a src/a.cpp)\n' >CMakeLists.txt
printf 'set(X 1)\n' >cmake/x.cmake
printf '#!/usr/bin/env bash\necho hi\n' >tools/run
chmod 755 tools/run
printf '#!/bin/sh\n# SPDX-License-Identifier: MIT\necho kept\n' >tools/other
printf '# Title\ntext\n' >README.md
printf '#!/usr/bin/env python3\nprint(1)\n' >tools/py
git add -A

fail() { echo "FAIL: $*" >&2; exit 1; }
if "$script" --check -C "$repo" 2>/dev/null; then fail "--check passed with lines missing"; fi
"$script" -C "$repo" >/dev/null
id="SPDX-License-Identifier: Apache-2.0"
[ "$(head -n 1 src/a.h)" = "// $id" ] || fail "a.h: $(head -n 1 src/a.h)"
[ "$(sed -n 2p src/a.h)" = "#pragma once" ] || fail "a.h lost its first line"
[ "$(head -n 1 src/a.cpp)" = "// $id" ] || fail "a.cpp"
[ "$(head -n 1 CMakeLists.txt)" = "# $id" ] || fail "CMakeLists.txt"
[ "$(head -n 1 cmake/x.cmake)" = "# $id" ] || fail "x.cmake"
[ "$(head -n 1 tools/run)" = "#!/usr/bin/env bash" ] || fail "the #! line is no longer first"
[ "$(sed -n 2p tools/run)" = "# $id" ] || fail "tools/run: $(sed -n 2p tools/run)"
[ -x tools/run ] || fail "tools/run lost its mode"
[ "$(sed -n 2p tools/other)" = "# SPDX-License-Identifier: MIT" ] || fail "an existing line was changed"
! grep -q SPDX README.md || fail "README.md was changed"
! grep -q SPDX tools/py || fail "a Python script was changed"
"$script" --check -C "$repo" || fail "--check fails after adding"
before=$(git diff | sha256sum)
"$script" -C "$repo" >/dev/null
[ "$(git diff | sha256sum)" = "$before" ] || fail "a second run changed files"
echo "ok"
