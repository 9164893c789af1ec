#!/bin/bash
# Differential conformance: every recorded stream conformance/NAME.CxR.bin is
# fed both to a tmux pane of C columns by R rows and to ostrel-term-replay;
# the screens (and cursor positions) must be the same. Where tmux is wrong
# (it keeps a pending wrap across a line feed, clears on DECCOLM without mode
# 40, prints C1 controls sent as UTF-8) and xterm and VTE agree, the stream's
# screen is NAME.CxR.expected beside it, in the replay tool's --cursor form,
# and tmux is not asked. The tmux server runs on a private socket and is
# killed on exit.
#
#   tmux_conformance.sh REPLAY_BINARY CORPUS_DIR
set -u
replay=$1
corpus=$2

if ! command -v tmux >/dev/null; then
  echo "tmux is not installed" >&2
  exit 1
fi

tmp=$(mktemp -d)
sock=$tmp/sock
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
unset TMUX

t() { tmux -S "$sock" -f /dev/null "$@"; }

# tmux -e output marks DEC line drawing with SO/SI (the shift state carries
# over to the next line) and styles with SGR;
# turn it into the characters a screen shows, as the replay tool prints them.
plain_screen() {
  perl -CS -pe '
    BEGIN { @g = map { chr } (0xA0,0x25C6,0x2592,0x2409,0x240C,0x240D,0x240A,0xB0,0xB1,0x2424,0x240B,
      0x2518,0x2510,0x250C,0x2514,0x253C,0x23BA,0x23BB,0x2500,0x23BC,0x23BD,0x251C,0x2524,0x2534,
      0x252C,0x2502,0x2264,0x2265,0x3C0,0x2260,0xA3,0xB7); }
    s/\e\[[0-9;:]*m//g;
    my $text = "";
    for my $c (split //) {
      if ($c eq "\x0e") { $acs = 1 } elsif ($c eq "\x0f") { $acs = 0 }
      elsif ($acs && ord($c) >= 0x5F && ord($c) <= 0x7E) { $text .= $g[ord($c) - 0x5F] }
      else { $text .= $c }
    }
    $_ = $text;
    s/ +$//;
  '
}

t new-session -d -s keep -x 80 -y 24 'sleep 100000' || exit 1
t set -g status off >/dev/null

# The screen tmux shows for $stream, into $tmp/reference.txt.
tmux_screen() {
  t new-session -d -s "$session" -x "$cols" -y "$rows" 'sleep 100000'
  t respawn-pane -k -t "$session" \
    "stty raw -echo; cat '$stream'; tmux -S '$sock' wait-for -S done-$session; exec sleep 100000"
  if ! timeout 30 tmux -S "$sock" wait-for "done-$session"; then
    echo "FAIL $base: tmux did not finish" >&2
    return 1
  fi
  # The pane has been written; wait until tmux has parsed all of it.
  previous=""
  for _ in $(seq 1 60); do
    sleep 0.05
    current=$(t capture-pane -p -e -t "$session"; t display -p -t "$session" '#{cursor_y} #{cursor_x}')
    [ "$current" = "$previous" ] && break
    previous=$current
  done

  t capture-pane -p -e -t "$session" | plain_screen > "$tmp/reference.txt"
  read -r cy cx < <(t display -p -t "$session" '#{cursor_y} #{cursor_x}')
  # tmux shows a pending wrap as the cursor standing just past the last column.
  [ "$cx" -ge "$cols" ] && cx=$((cols - 1))
  echo "cursor $cy $cx" >> "$tmp/reference.txt"
  t kill-session -t "$session"
}

failures=0
count=0
for stream in "$corpus"/*.bin; do
  base=$(basename "$stream" .bin)
  size=${base##*.}
  cols=${size%x*}
  rows=${size#*x}
  session=s$count
  count=$((count + 1))
  reference=tmux
  if [ -f "${stream%.bin}.expected" ]; then
    reference=expected
    cp "${stream%.bin}.expected" "$tmp/reference.txt"
  else
    tmux_screen || { failures=$((failures + 1)); continue; }
  fi

  "$replay" --cols "$cols" --rows "$rows" --cursor "$stream" > "$tmp/ours.txt"
  if diff -u "$tmp/reference.txt" "$tmp/ours.txt" > "$tmp/diff.txt"; then
    echo "ok   $base"
  else
    echo "FAIL $base (--- $reference, +++ ostrel-term-replay)"
    cat "$tmp/diff.txt"
    failures=$((failures + 1))
  fi
done

echo "$((count - failures)) passed, $failures failed"
[ "$count" -gt 0 ] && [ "$failures" -eq 0 ]
