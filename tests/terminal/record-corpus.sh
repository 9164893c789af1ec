#!/bin/bash
# Re-records the conformance corpus. Program streams: each program runs
# under script(1) inside a private tmux pane of a fixed size, driven by
# send-keys, with TERM=xterm-256color. Run by hand when the corpus should
# change (needs tmux, vim, less, procps, git, vttest, htop, mc, man-db and
# zsh); the test only replays files.
# Torture streams are written directly with printf.
#
#   record-corpus.sh [NAME...]    (default: every recipe)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/conformance
tmp=$(mktemp -d)
sock=$tmp/sock
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
unset TMUX
t() { tmux -S "$sock" -f /dev/null "$@"; }

# record NAME COLS ROWS COMMAND [STEP...]; a STEP is "sleep N", "text:" and
# literal text, or tmux key names separated by spaces.
record() {
  local name=$1 cols=$2 rows=$3 command=$4
  shift 4
  t new-session -d -s rec -x "$cols" -y "$rows" 'sleep 100000'
  t set -g status off >/dev/null
  t respawn-pane -k -t rec "cd $tmp/work && env -i HOME=$tmp/work PATH=/usr/bin:/bin LANG=C.UTF-8 \
    TERM=xterm-256color script -q -f -O $tmp/$name.log -c '$command'; exec sleep 100000"
  sleep 1
  local step
  for step in "$@"; do
    case $step in
      sleep\ *) sleep "${step#sleep }" ;;
      text:*) t send-keys -t rec -l -- "${step#text:}"; sleep 0.3 ;;
      *) t send-keys -t rec $step; sleep 0.3 ;;
    esac
  done
  sleep 1
  t kill-server
  # Drop script(1)'s own first line and its closing note.
  perl -0777 -pe 's/\A[^\n]*\n//; s/\n?Script done on [^\n]*\n\z//' "$tmp/$name.log" > "$out/$name.${cols}x${rows}.bin"
  echo "recorded $name.${cols}x${rows}.bin ($(stat -c %s "$out/$name.${cols}x${rows}.bin") bytes)"
}

mkdir -p "$tmp/work"
cd "$tmp/work"
# A small fixed text for the editors and pagers to show.
for i in $(seq 1 60); do
  printf 'Line %02d: the quick brown fox jumps over the lazy dog; Ostrel %s\n' "$i" "$(printf '%*s' $((i % 17)) '' | tr ' ' '*')"
done > notes.txt
printf '#include <stdio.h>\n\nint main(void) {\n  /* greet */\n  printf("hello, %%s\\n", "world");\n  return 0;\n}\n' > hello.c
# Grapheme clusters on which tmux agrees with this model: combining marks on
# Latin and CJK, Hangul jamo, ZWJ emoji, flags, VS15, Devanagari spacing marks.
printf '%b\n' 'Latin: cafe\u0301 nai\u0308ve a\u0327\u0300 o\u0323\u0302 x\u0323\u0302' \
  'CJK: \u4e2d\u6587 \u6f22\u0308\u5b57 \u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8' \
  'Hangul: \ud55c\uad6d\uc5b4 jamo \u1100\u1161\u11a8\u1102\u1165' \
  'Emoji: \U1F600 \U1F680 family \U1F468\u200d\U1F469\u200d\U1F467 coder \U1F469\u200d\U1F4BB' \
  'Flags: \U1F1E9\U1F1EA\U1F1EB\U1F1F7 \U1F1EF\U1F1F5 end' \
  'Text: \u263a\ufe0e \u2764\ufe0e \U1F600\ufe0e done' \
  'Devanagari: \u0939\u093f\u0928\u094d\u0926\u0940 \u0915\u093f\u0924\u093e\u092c' > clusters.txt
mkdir -p proj/src proj/docs && touch proj/src/main.c proj/src/mainloop.c proj/docs/README proj/Makefile
ln -sf notes.txt link.txt; chmod +x hello.c
git init -q repo && (cd repo && git config user.email dev@example.com && git config user.name Dev &&
  for i in 1 2 3 4 5 6; do echo "change $i" >> file.txt; git add file.txt;
    GIT_COMMITTER_DATE="2024-01-0$i 12:00:00" git commit -q --date="2024-01-0$i 12:00:00" -m "Commit number $i with a subject line"; done)

all=("$@")
sel() { [ ${#all[@]} -eq 0 ] && return 0; local n; for n in "${all[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1; }

sel vim && record vim 80 24 "vim --clean hello.c" \
  "sleep 1" "j j j" "o" "text:puts(\"typed in vim\");" "Escape" "g g" "text:/printf" "Enter" "sleep 0.5"
sel vim-wide && record vim-wide 100 30 "vim --clean notes.txt" \
  "sleep 1" "4 0 G" "d d" "u" "text::set nu" "Enter" "Space Space Space" "sleep 0.5"
sel less && record less 80 24 "less notes.txt" "sleep 1" "Space" "j j j" "text:/fox" "Enter" "n" "sleep 0.5"
# top shows only itself and two sleeps, not whatever else runs on the machine.
printf 'sleep 300 & sleep 301 &\nexec top -d 1 -p $!,$$\n' > toprun.sh
sel top && record top 80 24 "sh toprun.sh" "sleep 2.5"
sel git-log && record git-log 80 24 "git -C repo --no-pager log --color=always --stat --graph"
sel ls-color && record ls-color 80 24 "ls --color=always -la /etc /usr/lib | head -80"
sel shell-complete && record shell-complete 80 24 \
  "PS1=\"\\[\\e[1;32m\\]user@host\\[\\e[0m\\]:\\[\\e[1;34m\\]\\w\\[\\e[0m\\]\\$ \" bash --norc -i" \
  "sleep 0.5" "text:ls proj/s" "Tab" "text:m" "Tab" "sleep 0.5" "Tab" "sleep 0.5" "Tab" "sleep 0.5" "C-u" \
  "text:echo this is a rather long command line that wraps past the last column of the screen" "Enter" \
  "text:cd pr" "Tab" "Enter" "text:ls" "Enter" "sleep 0.3"

# stream NAME COLSxROWS FORMAT...: a hand-written stream (printf formats, concatenated).
stream() {
  local name=$1 size=$2
  shift 2
  local part
  : > "$out/$name.$size.bin"
  for part in "$@"; do printf -- "$part" >> "$out/$name.$size.bin"; done
  echo "wrote $name.$size.bin"
}
E='\033'
sel wide && stream wide 21x8 \
  "abc\u4e2d\u6587\u5b57\u7b26 width two\r\n" \
  "12345678901234567890\u4e2dX\r\n" \
  "\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06\u4e07\u4e08\u4e09\u4e0a\u4e0b\r\n" \
  "\uff21\uff22\uff23 fullwidth $E[3D|\r\n" \
  "\u4e2d\u6587\u4e2d\u6587$E[1;3H*$E[4;1H$E[1Pdel$E[5;1H\u4e2d\u6587$E[3G$E[@ins" \
  "$E[6;1H\uac00\ub098\ub2e4 hangul$E[6;3H$E[2X"
sel emoji && stream emoji 24x8 \
  "smile \U1F600 rocket \U1F680 end\r\n" \
  "\U1F600\U1F601\U1F602\U1F603\U1F604\U1F605\U1F606\U1F607\U1F608\U1F609\U1F60A\U1F60B\U1F60C\r\n" \
  "cat \U1F431 dog \U1F436 \u2615 tea \u231a\r\n" \
  "heart \u2764 star \u2b50 x\r\n" \
  "flag-less \U1F30D globe$E[1;7H\U1F680"
sel combining && stream combining 20x6 \
  "e\u0301 a\u0300\u0323 n\u0303o\r\n" \
  "\u4e2d\u0301x o\u0308\u0304 end\r\n" \
  "12345678901234567890\u0301\r\n" \
  "\u0301start\r\n" \
  "a\u20dd b\u0489 c\r\n"
# Clusters overwritten through their placeholder, a flag cut by the margin,
# clusters moved by ICH and DCH, marks with nothing to join. (tmux keeps half
# a cluster when its lead is overwritten, so that is left to the unit tests.)
sel clusters && stream clusters 20x6 \
  "a\U0001F468\u200d\U0001F469\u200d\U0001F467b\r$E[2C\u0436\r\n" \
  "\U0001F1E9\U0001F1EAx\U0001F469\u200d\U0001F4BBy\r$E[4C\u4e00\r\n" \
  "abcdefghijklmnopqrs\U0001F1E9\U0001F1EA\r\n" \
  "x\u4e2d\u0308y\u0915\u093fz\r$E[2@$E[5C$E[1P\r\n" \
  "\u0301start \U0001F600\ufe0e\u0301 e\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308"
sel wrap && stream wrap 20x6 \
  "exactly twenty chars\r\nnext line\r\n" \
  "twenty-one characters\r\n" \
  "$E[?7lno wrap: this line is far too long for it$E[?7h\r\n" \
  "abcdefghijklmnopqrst$E[2DXY\r\n" \
  "abcdefghijklmnopqrst$E[AZ$E[B\r\n" \
  "abcdefghijklmnopqrst\nwrapped-after-lf" \
  "$E[6;1Hlast row that wraps and scrolls the screen up"
sel region && stream region 30x12 \
  "${E}[2J${E}[Htop line\r\n" \
  "$E[3;8r$E[3;1Hregion 1\r\nregion 2\r\nregion 3\r\nregion 4\r\nregion 5\r\nregion 6\r\nregion 7\r\nregion 8" \
  "$E[3;1H${E}Mreverse$E[5;1H$E[2Linserted$E[7;1H$E[1Mx" \
  "$E[2S$E[1T$E[?6h$E[1;1Horigin home$E[?6l" \
  "$E[r$E[10;1Hbelow region\r\n$E[12;1Hbottom\n\nscrolled"
sel erase && stream erase 30x8 \
  "$E[41mred background line$E[0m\r\n" \
  "0123456789012345678901234567890123456789\r\n" \
  "erase to end$E[4D$E[K\r\nerase start$E[4D$E[1K\r\nwhole line$E[2K\r\n" \
  "ech: abcdefghij$E[6D$E[3X\r\n" \
  "tabs:\tone\ttwo\tthree$E[3g\r\n" \
  "${E}[8;1Hx$E[5b ${E}H$E[Z<"
sel sgr && stream sgr 40x8 \
  "$E[1mbold$E[22m $E[3mitalic$E[23m $E[4munder$E[24m $E[7minverse$E[27m $E[9mstrike$E[0m\r\n" \
  "$E[31mred$E[32mgreen$E[91mbright$E[0m $E[38;5;208morange$E[0m $E[38;2;10;200;30mtrue$E[0m\r\n" \
  "$E[38:2::255:0:0mcolon$E[0m $E[48:5:17mbg$E[0m $E[4:3mcurly$E[0m\r\n" \
  "$E[8mhidden$E[28m shown\r\n" \
  "$E(0lqqqqk$E(B\r\n$E(0x$E(B box $E(0x$E(B\r\n$E(0mqqqqj$E(B\r\n" \
  "$E)0a\016lqk\017b"
sel screens && stream screens 30x8 \
  "main screen text\r\nsecond line${E}7" \
  "$E[?1049h$E[Halternate$E[5;5Hfull screen$E[?1049l" \
  "$E[?47h$E[Hold alt$E[?47l${E}8 restored\r\n" \
  "$E[?1047hx$E[?1047l" \
  "${E}[5;1H$E[s$E[1;1Hmoved$E[u back\r\n$E#8"
# Where tmux 3.3a differs from xterm and VTE, which these follow: each has
# its expected screen beside it (NAME.CxR.expected, checked against VTE),
# and so has wrap above (a line feed ends a pending wrap).
sel pending-wrap && stream pending-wrap 20x11 \
  "abcdefghijklmnopqrst\bB\r\n" \
  "abcdefghijklmnopqrst$E[3DC\r\n" \
  "abcdefghijklmnopqrst$E[XX$E[PP$E[@I\r\n" \
  "abcdefghijklmnopqrst${E}DD\r\n\r\n" \
  "abcdefghijklmnopqrst${E}MM$E[8;1H" \
  "abcdefghijklmnopqrst\nL\r\n" \
  "abcdefghijklmnopqrst$E[Kkept"
sel deccolm && stream deccolm 20x6 \
  "kept: no mode 40\r\n$E[?3h" \
  "$E[?40hgone$E[?3hhome$E[3;1Hthird" \
  "$E[?40l$E[?3l kept"
sel c1-utf8 && stream c1-utf8 30x8 \
  "csi \u009b1mbold\u009b0m plain \u009b2Dxy\r\n" \
  "nel\u0085next ind\u0084down\r\n" \
  "\u009d0;title\aosc gone \u0090\$qm\033\\\\dcs gone\r\n" \
  "\u009fapc\033\\\\ \u0098sos\033\\\\ \u009epm\033\\\\ nothing \u0080\u0081\u0099 printed\r\n" \
  "\r\nri\u008dup"
# Malformed UTF-8 is not here: tmux drops it, this model shows U+FFFD.
sel unknown && stream unknown 30x6 \
  "unknown $E[99z$E[?999hkept $E]7;file:/x\a$E]999;x\033\\\\ok\r\n" \
  "${E}P1\$r0m\033\\\\dcs gone ${E}_apc\033\\\\ too\r\n" \
  "can${E}[31\030cel sub${E}[1\032st\r\n" \
  "c0 inside${E}[2\rC\r\n"

# More program streams: split windows and scrolling in vim, scrolling back in
# less, and readline editing across a soft wrap.
sel vim-split && record vim-split 80 24 "vim --clean -O notes.txt hello.c" \
  "sleep 1" "C-d" "C-e C-e C-e" "C-w w" "text::sp notes.txt" "Enter" "C-y" "G" "C-u" \
  "text:o" "text:wide 中文 and emoji 😀 typed" "Escape" "sleep 0.5"
sel less-back && record less-back 80 24 "less -N notes.txt" "sleep 1" "G" "k k k k k" "C-b" "y y" "sleep 0.5"
sel readline && record readline 60 12 "PS1=\"$ \" bash --norc -i" "sleep 0.5" \
  "text:echo one two three four five six seven eight nine ten eleven twelve thirteen" \
  "C-a" "M-f M-f" "text:INSERTED " "C-e" "BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace" \
  "C-w C-w" "Left Left Left Left" "C-k" "Enter" "text:echo again" "C-r" "text:one" "sleep 0.3" "C-g" "C-c" "sleep 0.3"

# Grapheme clusters in a pager and in readline editing (see clusters.txt).
sel clusters-less && record clusters-less 40 10 "less -S clusters.txt" "sleep 1" "Right" "Left" "j j" "G" "g" \
  "sleep 0.5"
sel clusters-bash && record clusters-bash 50 10 "PS1=\"$ \" bash --norc -i" "sleep 0.5" "text:cat clusters.txt" "Enter" \
  "text:"$'echo \u6f22\u0308\u5b57 \U1F468\u200d\U1F469\u200d\U1F467 e\u0301' "C-a" "M-f" "text:"$' \u4e2d\u6587' "C-e" \
  "BSpace BSpace" "Enter" "sleep 0.3"

# vttest screens driven by keys (needs vttest). Each recording stops on a
# screen drawn after a clear in 80 columns: tmux ignores the 132-column
# switch, so the 132-column passes never end a recording, and the main menu,
# which shows the version, never does either.
sel vttest-cursor && record vttest-cursor 80 24 "vttest" "sleep 0.5" "text:1" "Enter" "sleep 1"
sel vttest-cursor-controls && record vttest-cursor-controls 80 24 "vttest" "sleep 0.5" "text:1" "Enter" "sleep 0.5" \
  "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 1"
sel vttest-screen && record vttest-screen 80 24 "vttest" "sleep 0.5" "text:2" "Enter" "sleep 0.5" "Enter" "sleep 1"
sel vttest-region && record vttest-region 80 24 "vttest" "sleep 0.5" "text:2" "Enter" "sleep 0.5" \
  "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" \
  "Enter" "sleep 1.5" "Enter" "sleep 1.5" "Enter" "sleep 1.5"
sel vttest-save-cursor && record vttest-save-cursor 80 24 "vttest" "sleep 0.5" "text:2" "Enter" "sleep 0.5" \
  "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" \
  "Enter" "sleep 1.5" "Enter" "sleep 1.5" "Enter" "sleep 1.5" "Enter" "sleep 1.5" "Enter" "sleep 0.5" \
  "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 1"
sel vttest-insdel && record vttest-insdel 80 24 "vttest" "sleep 0.5" "text:8" "Enter" "sleep 0.5" \
  "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 0.5" "Enter" "sleep 1"

# vim with three windows over a C file and a shell script in syntax colours.
printf '#!/bin/sh\n# count the lines\nfor f in "$@"; do\n  echo "$f: $(wc -l < "$f")"\ndone\n' > count.sh
sel vim-syntax && record vim-syntax 80 24 "vim --clean -c \"syntax on\" -o hello.c count.sh" \
  "sleep 1" "text::vsplit notes.txt" "Enter" "C-w j" "j j" "text:A # edited" "Escape" "C-w t" "sleep 0.5"

# htop's tree of a shell with two sleeps and a subshell with two more; only
# the user and command columns (no times, no meters, no clock).
mkdir -p .config/htop
printf '%s\n' htop_version=3.2.2 config_reader_min_version=3 'fields=48 1' hide_kernel_threads=1 \
  hide_userland_threads=1 show_program_path=0 screen_tabs=0 header_margin=0 delay=50 header_layout=one_100 \
  column_meters_0=Blank column_meter_modes_0=2 tree_view=1 sort_key=0 tree_sort_key=0 sort_direction=1 \
  tree_sort_direction=1 'screen:Main=USER Command' .sort_key=PID .tree_sort_key=PID .tree_view=1 \
  > .config/htop/htoprc
printf 'sleep 30 & a=$!\nsleep 31 & b=$!\nsh -c "sleep 32 & sleep 33 & wait" & c=$!\nsleep 0.5\nhtop -p $$,$a,$b,$c,$(pgrep -d, -P $c)\n' > htoprun.sh
sel htop-tree && record htop-tree 80 24 "sh htoprun.sh" "sleep 2"

# mc with two panels (no subshell, no hints, no free space), files of fixed dates
# (the folder it starts in too, so its configuration is made beforehand).
mkdir -p .config/mc .local/share/mc .cache/mc
printf '[Midnight-Commander]\nconfirm_exit=false\n[Layout]\nmessage_visible=false\nfree_space=false\n' > .config/mc/ini
touch -d '2024-01-02 03:04' proj proj/* proj/*/* .
sel mc && record mc 80 24 "mc -u proj proj/src" "sleep 1.5" "Down" "Down" "Tab" "Down" "sleep 0.5"

# man with bold and underline, from a page of its own.
printf '.TH DEMO 1 2024-01-01 Ostrel\n.SH NAME\ndemo \\- a page with \\fBbold\\fR and \\fIunderlined\\fR words\n.SH SYNOPSIS\n.B demo\n[\\fB\\-v\\fR] \\fIfile\\fR ...\n.SH DESCRIPTION\n.B demo\nreads each \\fIfile\\fR and writes it again.\n.TP\n.B \\-v\nTalk about it.\n' > demo.1
sel man && record man 80 24 "MANPAGER=less man -l demo.1" "sleep 1" "j" "sleep 0.5"

# bash editing in the middle of a line wrapped over three rows.
sel bash-wrap && record bash-wrap 50 10 "PS1=\"\\w \\$ \" bash --norc -i" "sleep 0.5" \
  "text:echo alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma" \
  "C-a" "M-f M-f M-f M-f M-f M-f M-f" "text: INSERTED-IN-THE-MIDDLE" "M-b M-b" "C-w" "M-d" "sleep 0.3"

# zsh with a prompt on the right, which it moves and erases as the line grows.
printf 'PROMPT="user@box %%1~ > "\nRPROMPT="[%%?] right side"\n' > .zshrc
sel zsh-rprompt && record zsh-rprompt 60 10 "ZDOTDIR=$tmp/work zsh -i" "sleep 0.5" "text:echo short" "Enter" \
  "text:false" "Enter" "text:echo a long line that runs into the right prompt and past it" "sleep 0.3"
