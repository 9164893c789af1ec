#!/bin/bash
# ostrel-term-replay's interface: output form, --scrollback, --cursor, errors.
set -u
replay=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {
  if [ "$2" == "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "want: $(printf '%q' "$2")"; echo "got:  $(printf '%q' "$3")"; failures=$((failures + 1)); fi
}

printf 'one\r\ntwo\r\nthree   \r\n\xe4\xb8\xad\xe6\x96\x87x\r\nfive' > "$tmp/s.bin"
check "visible rows" $'three\n中文x\nfive' "$("$replay" --cols 10 --rows 3 "$tmp/s.bin")"
check "scrollback first" $'one\ntwo\nthree\n中文x\nfive' "$("$replay" --scrollback --cols 10 --rows 3 "$tmp/s.bin")"
check "cursor" $'three\n中文x\nfive\ncursor 2 4' "$("$replay" --cols 10 --rows 3 --cursor "$tmp/s.bin")"
printf 'five\r\n' > "$tmp/b.bin"
check "one line per row" 3 "$("$replay" --cols 10 --rows 3 "$tmp/b.bin" | wc -l)"

"$replay" --cols 10 --rows 3 "$tmp/missing.bin" > "$tmp/out" 2> "$tmp/err"
check "missing file exits 2" 2 "$?"
check "missing file says so" 1 "$(grep -c 'cannot open.*missing.bin' "$tmp/err")"
"$replay" --cols x --rows 3 "$tmp/s.bin" 2> /dev/null
check "bad size exits 2" 2 "$?"

echo "$((7 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
