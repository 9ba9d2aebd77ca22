#!/usr/bin/env python3
"""Starts the editor on an X display, finds its window, drives it with
xdotool and grabs its picture with ImageMagick's import. Used by run.sh on a
machine without a display and by the black-box test.

  vad_x11.py shot OUT.png -- build/vad [file.wav]
      starts the editor, waits until its window shows the recording and stops
      changing, saves the window's picture to OUT.png and ends the editor.
"""

import os
import signal
import subprocess
import sys
import time

TITLE_SUFFIX = " - VAD by Halvern"


class Image:
    """An RGB picture read from a binary PPM (P6, 8 bits)."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels  # bytes, 3 per pixel, rows top to bottom

    @staticmethod
    def from_ppm(data):
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        pos += 1  # the single white-space byte after the maximum
        return Image(width, height, data[pos:pos + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, right, bottom):
        """The distinct colours in [left, right) x [top, bottom)."""
        colours = set()
        for y in range(max(top, 0), min(bottom, self.height)):
            row = y * self.width * 3
            for x in range(max(left, 0), min(right, self.width)):
                i = row + x * 3
                colours.add(self.pixels[i:i + 3])
        return colours


def run(args, check=True, timeout=30):
    return subprocess.run(args, check=check, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout


def window_names():
    """{window id: name} of the visible top-level windows that have one."""
    out = run(["xdotool", "search", "--onlyvisible", "--name", "."], check=False)
    names = {}
    for wid in out.split():
        name = run(["xdotool", "getwindowname", wid], check=False).strip()
        if name:
            names[wid] = name
    return names


def wait_for_window(proc, predicate, timeout):
    """The id of the first visible window whose name satisfies predicate."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError("the editor ended (exit code %d) before its window showed" % proc.returncode)
        for wid, name in window_names().items():
            if predicate(name):
                return wid
        time.sleep(0.3)
    raise TimeoutError("no window appeared within %d s (windows: %s)" % (timeout, window_names()))


def grab(wid, fmt="ppm", path="-"):
    """The window's picture: PPM bytes by default, or written to path."""
    out = subprocess.run(["import", "-window", str(wid), "-depth", "8", "%s:%s" % (fmt, path)], check=True,
                         timeout=60, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    return out


def wait_until_still(wid, timeout, settle=1.5):
    """Grabs the window until two grabs settle seconds apart agree (the caches
    are built and drawn) or timeout passes; returns the last grab."""
    deadline = time.monotonic() + timeout
    last = grab(wid)
    while time.monotonic() < deadline:
        time.sleep(settle)
        now = grab(wid)
        if now == last:
            return Image.from_ppm(now)
        last = now
    return Image.from_ppm(last)


def start_editor(command, log):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def end_editor(proc, timeout=60):
    """Asks the editor to end (it closes cleanly on SIGTERM); the exit code."""
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return proc.returncode


def shot(out_path, command, timeout=120):
    """Starts command, saves its window's picture to out_path once still."""
    log_path = out_path + ".log"
    with open(log_path, "wb") as log:
        proc = start_editor(command, log)
        try:
            files = [a for a in command[1:] if not a.startswith("-")]
            wanted = os.path.basename(files[0]) if files else ""
            try:
                wid = wait_for_window(proc, lambda n: n.endswith(TITLE_SUFFIX) and n.startswith(wanted), timeout)
            except TimeoutError:
                # Whatever stands in the way (a message box, say) is worth a look.
                grab("root", "png", out_path)
                sys.stderr.write("the editor did not show %s; the screen is saved as %s\n" % (wanted, out_path))
                return 1
            wait_until_still(wid, timeout)
            grab(wid, "png", out_path)
        finally:
            # A modal message box holds the editor past SIGTERM: do not wait long.
            code = end_editor(proc, timeout=15)
    with open(log_path, "rb") as log:
        output = log.read().decode("utf-8", "replace")
    if output.strip():
        sys.stderr.write(output)
    else:
        os.unlink(log_path)
    return code


def main(argv):
    if len(argv) >= 4 and argv[1] == "shot" and argv[3] == "--":
        code = shot(os.path.abspath(argv[2]), argv[4:])
        return 0 if code == 0 else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
