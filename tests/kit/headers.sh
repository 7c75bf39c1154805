#!/usr/bin/env bash
# Every installed public header compiles on its own as C99 and as C++, with
# no warning under -Wall -Wextra -pedantic.
# Environment: CC, CXX.
set -euo pipefail
prefix=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for h in "$prefix"/include/taledeck/*.h; do
  name=$(basename "$h")
  printf '#include "%s"\nint td_header_check_%s;\n' "$name" "${name%.h}" >"$work/use.c"
  cp "$work/use.c" "$work/use.cpp"
  if ! "${CC:-cc}" -std=c99 -Wall -Wextra -Werror -pedantic -I"$prefix/include/taledeck" -c "$work/use.c" -o "$work/c.o"; then
    echo "headers: $name does not compile cleanly as C99" >&2
    status=1
  fi
  if ! "${CXX:-c++}" -std=c++11 -Wall -Wextra -Werror -pedantic -I"$prefix/include/taledeck" -c "$work/use.cpp" -o "$work/cpp.o"; then
    echo "headers: $name does not compile cleanly as C++" >&2
    status=1
  fi
done
exit $status
