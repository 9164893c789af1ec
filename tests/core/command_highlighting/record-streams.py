#!/usr/bin/env python3
"""Records the shell sessions the highlighting scenarios replay.

Each session runs a real shell (bash or zsh, with a coloured prompt) on a
pseudo-terminal, performs a script of user actions and writes a stream file:
the shell's output as read, in the pieces it arrived in, interleaved with the
actions in the order they happened.

Stream file lines:
  size COLUMNS ROWS
  out "escaped bytes"     output of the shell
  text "escaped text"     text typed (textInput)
  key NAME                a key press: enter, up, down, left, ctrl+c, ctrl+l
  paste "escaped text"    a clipboard paste (sent bracketed when the shell
                          asked for bracketed paste)
Escapes: \\e \\r \\n \\t \\a \\\\ \\" and \\xHH.

Usage: record-streams.py [OUTDIR]   (default: streams/ beside this file)
Needs bash and zsh.
"""
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import fcntl
import time

KEYS = {
    "enter": b"\r",
    "up": b"\x1b[A",
    "down": b"\x1b[B",
    "left": b"\x1b[D",
    "ctrl+c": b"\x03",
    "ctrl+l": b"\x0c",
}


def escape(data: bytes) -> str:
    out = []
    for b in data:
        c = chr(b)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif b == 0x1B:
            out.append("\\e")
        elif c == "\r":
            out.append("\\r")
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif b == 0x07:
            out.append("\\a")
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '"'


class Session:
    def __init__(self, argv, env, columns, rows):
        self.columns, self.rows = columns, rows
        self.lines = ["size %d %d" % (columns, rows)]
        self.bracketed = False
        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.kill(pid, signal.SIGWINCH)

    def settle(self, quiet=0.4, limit=10.0):
        """Records output until the shell stays quiet."""
        end = time.time() + limit
        while time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            if b"\x1b[?2004h" in data:
                self.bracketed = True
            if b"\x1b[?2004l" in data:
                self.bracketed = data.rfind(b"\x1b[?2004h") > data.rfind(b"\x1b[?2004l")
            self.lines.append("out " + escape(data))

    def text(self, s):
        for piece in s if isinstance(s, list) else [s]:
            self.lines.append("text " + escape(piece.encode()))
            os.write(self.fd, piece.encode())
            self.settle()

    def key(self, name):
        self.lines.append("key " + name)
        os.write(self.fd, KEYS[name])
        self.settle()

    def paste(self, s):
        self.lines.append("paste " + escape(s.encode()))
        data = s.replace("\r\n", "\n").replace("\r", "\n").encode()
        if self.bracketed:
            data = b"\x1b[200~" + data + b"\x1b[201~"
        os.write(self.fd, data)
        self.settle()

    def close(self, path, comment):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)
        with open(path, "w", encoding="utf-8") as f:
            f.write("# " + comment + "\n")
            f.write("\n".join(self.lines) + "\n")


def home():
    d = tempfile.mkdtemp(prefix="ostrel-rec-")
    for name in ("notes.txt", "report.pdf", "src"):
        p = os.path.join(d, name)
        if name == "src":
            os.mkdir(p)
        else:
            with open(p, "w") as f:
                f.write("\n".join("line %d of %s" % (i, name) for i in range(60)) + "\n")
    return d


BASH_PS1 = (r"\[\e]0;user@web-01: \w\a\]\[\e[01;32m\]user@web-01\[\e[00m\]:"
            r"\[\e[01;34m\]\w\[\e[00m\]$ ")


def bash(columns, rows):
    h = home()
    rc = os.path.join(h, ".bashrc")
    with open(rc, "w") as f:
        f.write("PS1='%s'\nHISTFILE=/dev/null\nbind 'set enable-bracketed-paste on'\n"
                "alias ls='ls --color=auto'\n" % BASH_PS1)
    env = {"HOME": h, "TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin", "PWD": h}
    os.chdir(h)
    s = Session(["bash", "--noprofile", "--rcfile", rc, "-i"], env, columns, rows)
    s.settle()
    return s


def zsh(columns, rows, prompt):
    h = home()
    with open(os.path.join(h, ".zshrc"), "w", encoding="utf-8") as f:
        f.write("PROMPT='%s'\nHISTFILE=/dev/null\nunsetopt beep\n" % prompt)
    env = {"HOME": h, "ZDOTDIR": h, "TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin", "PWD": h}
    os.chdir(h)
    s = Session(["zsh", "-i"], env, columns, rows)
    s.settle()
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "streams")
    os.makedirs(out, exist_ok=True)

    s = bash(80, 24)
    s.text(["l", "s"])
    s.key("enter")
    s.close(os.path.join(out, "bash-ls.stream"), "bash 5.2: typing ls and Enter at user@web-01:~$")

    s = bash(80, 24)
    s.text(["l", "s"])
    s.key("enter")
    s.text(["e", "c", "h", "o", " ", "h", "e", "l"])
    s.key("ctrl+l")
    s.text(["l", "o"])
    s.key("enter")
    s.close(os.path.join(out, "bash-clear.stream"), "bash 5.2: ls, then Ctrl+L at a half-typed command, then finishing it")

    s = bash(30, 10)
    command = "echo " + " ".join("word%d" % i for i in range(1, 12))
    s.text([command[i:i + 5] for i in range(0, len(command), 5)])
    s.key("enter")
    s.close(os.path.join(out, "bash-wrap.stream"), "bash 5.2, 30 columns: a command soft-wrapped over three rows")

    s = bash(80, 24)
    s.text(["less notes.txt"])
    s.key("enter")
    s.text(["q"])
    s.close(os.path.join(out, "bash-less.stream"), "bash 5.2: less opens the alternate screen and q leaves it")

    s = bash(80, 24)
    s.paste("echo one\r\necho two")
    s.key("enter")
    s.close(os.path.join(out, "bash-paste.stream"), "bash 5.2: a confirmed two-line bracketed paste")

    s = zsh(80, 24, "%F{green}user@web-01%f:%F{blue}%~%f$ ")
    s.text(["l", "s", " ", "-", "l", "a"])
    s.key("enter")
    s.text(["e", "c", "h", "o", " ", "h", "i"])
    s.key("ctrl+l")
    s.text(["!"])
    s.key("enter")
    s.close(os.path.join(out, "zsh-session.stream"), "zsh 5.9: ls -la, then Ctrl+L at a half-typed echo")

    s = zsh(80, 24, "%F{cyan}%~%f %F{magenta}\u276f%f ")
    s.text(["c", "d", " ", "s", "r", "c"])
    s.key("enter")
    s.key("up")
    s.key("ctrl+c")
    s.close(os.path.join(out, "zsh-arrow.stream"), "zsh 5.9 with a ~/src \u276f prompt: cd src, then Up and Ctrl+C")


if __name__ == "__main__":
    main()
