#!/usr/bin/env python3
"""The editor tried as a user would: started on an X display (run it under
xvfb-run -a), driven only with the keyboard and the mouse, its window read
back as pictures, and the file it saves read by an independent reader.

  blackbox_test.py path/to/vad

Opens a recording through the open dialog, switches the spectrogram between
narrow and wide band, adds marks, types CP932 labels, deletes a mark picked
in the mark list and undoes and redoes that, uses the player bar, saves, and
opens a recording spoken by espeak-ng, segments it with the phonemes typed
into the segmentation dialog, undoes and redoes that, saves, asks for a
segmentation without phonemes (refused), exports and imports labels holding
a tab and 300 bytes, imports a UTF-8 label file with a gap and two labels on
one start, saves and opens it again, types "a b", Tab and "c" into the label
box and saves, gives a recording with three stray end bytes a mark and a
label and saves it,
opens a minute-long recording, zooms in and brings far marks into view from
the mark list by mouse and by keys, opens a recording in the extensible
format, adds a mark and saves it, lets another program move a file over an
open recording and sees Ctrl+S refuse to write over it, saves a 44.1 kHz
stereo recording three times with a new mark each time, and ends the editor;
then reads the saved files with the standard library alone.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import vad_x11  # noqa: E402

# The spectrogram pane once stayed a flat grey after a save or a band change.
# Set this to False to mark those checks as expected to fail while such a
# fault stands (an unexpected pass then fails the test, so that the checks
# are not left asleep).
SPECTROGRAM_REDRAW_FIXED = True
# After a save the spectrogram no longer shows the selection that the
# waveform still shows; the same switch, for that fault.
SPECTROGRAM_SELECTION_AFTER_SAVE_FIXED = True

RATE = 16000
SECONDS = 3
LABELS = ["あいう", "音声", "テスト"]  # one per mark, left to right
DELETED = 1                             # the mark picked in the mark list and deleted
# A phrase for the segmentation, spoken word by word, and its phonemes.
SPOKEN_PIECES = ["か", "しゃ", "ま", "な", "い", "と"]
SPOKEN_PHONEMES = ["k", "a", "sh", "a", "m", "a", "n", "a", "i", "t", "o"]
# A UTF-8 label file: a gap after the first label, two labels on one start.
UTF8_LABEL_LINES = ["0.25\t0.5\tあいう", "0.75\t0.75\tsp", "0.75\t1.5\t音声"]
# Every label with a mark of its own: the later of the two moved one frame on.
UTF8_EXPECTED = [(4000, "あいう"), (12000, "sp"), (12001, "音声")]
# A minute-long recording with a mark near each end, for the mark list's scroll.
FAR_SECONDS = 60
FAR_MARKS = [5, 25, 55]
TIMEOUT = 180                           # seconds for anything the editor must show (sanitizer builds are slow)
CHANGE_TIMEOUT = 20                     # seconds for a step's effect to start showing

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def step(message):
    print("-- " + message, flush=True)


# ---------------------------------------------------------------------------
# The recording and the independent reader

def write_frames(path, frames):
    """16 kHz 16-bit mono samples as a plain WAVE file."""
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(frames), *frames))


def make_recording(path):
    """16 kHz 16-bit mono: a rising tone over noise, never silent, so the
    waveform spans the whole data area and the spectrogram has detail."""
    import math
    import random
    rnd = random.Random(7)
    frames = []
    for i in range(RATE * SECONDS):
        t = i / RATE
        level = 0.25 + 0.15 * math.sin(2 * math.pi * 2 * t)
        v = level * math.sin(2 * math.pi * (300 + 400 * t) * t) + 0.08 * (rnd.random() * 2 - 1)
        frames.append(int(max(-1.0, min(1.0, v)) * 32000))
    write_frames(path, frames)


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)


def add_marks(path, marks):
    """Appends a cue point and a labl record (CP932) per (frame, label) to
    the recording at path."""
    with open(path, "rb") as f:
        data = f.read()
    cue = struct.pack("<I", len(marks)) + b"".join(
        struct.pack("<II4sIII", i + 1, frame, b"data", 0, 0, frame) for i, (frame, _) in enumerate(marks))
    adtl = b"adtl" + b"".join(chunk(b"labl", struct.pack("<I", i + 1) + label.encode("cp932") + b"\0")
                              for i, (_, label) in enumerate(marks))
    data += chunk(b"cue ", cue) + chunk(b"LIST", adtl)
    with open(path, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])


# WAVE_FORMAT_EXTENSIBLE and its PCM sub-format (KSDATAFORMAT_SUBTYPE_PCM).
EXTENSIBLE = 0xFFFE
PCM_SUBFORMAT = bytes.fromhex("0100000000001000800000aa00389b71")


def read_wave(path):
    """The format, the sample bytes, and the marks as [(frame, label)] in
    frame order, labels decoded from CP932. An extensible format whose
    sub-format is PCM reads as PCM (tag 1)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    end = min(len(data), 8 + struct.unpack_from("<I", data, 4)[0])
    fmt = samples = None
    cues = {}
    labels = {}
    pos = 12
    while pos + 8 <= end:
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == EXTENSIBLE and body[24:40] == PCM_SUBFORMAT:
                fmt = (1,) + fmt[1:]
        elif cid == b"data":
            samples = body
        elif cid == b"cue ":
            count = struct.unpack_from("<I", body)[0]
            for i in range(count):
                ident, _, _, _, _, offset = struct.unpack_from("<IIIIII", body, 4 + 24 * i)
                cues[ident] = offset
        elif cid == b"LIST" and body[0:4] == b"adtl":
            sub = 4
            while sub + 8 <= len(body):
                sid, ssize = body[sub:sub + 4], struct.unpack_from("<I", body, sub + 4)[0]
                if sid == b"labl":
                    ident = struct.unpack_from("<I", body, sub + 8)[0]
                    text = body[sub + 12:sub + 8 + ssize].split(b"\0", 1)[0]
                    labels[ident] = text.decode("cp932")
                sub += 8 + ssize + (ssize & 1)
        pos += 8 + size + (size & 1)
    marks = sorted((offset, labels.get(ident, "")) for ident, offset in cues.items())
    return fmt, samples, marks


def chunk_body(path, cid):
    """The body of the first top-level chunk cid of the file; None when none."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        size = struct.unpack_from("<I", data, pos + 4)[0]
        if data[pos:pos + 4] == cid:
            return data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return None


def make_extensible_recording(path):
    """The recording of make_recording with the header many recorders write:
    WAVE_FORMAT_EXTENSIBLE naming the PCM sub-format."""
    make_recording(path)
    samples = read_wave(path)[1]
    fmt = struct.pack("<HHIIHHHHI", EXTENSIBLE, 1, RATE, RATE * 2, 2, 16, 22, 16, 4) + PCM_SUBFORMAT
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


# ---------------------------------------------------------------------------
# Reading the window

def is_wave_blue(p):
    return p[2] > 200 and p[0] < 60 and p[1] < 60


class Layout:
    """Where the panes are, found from a picture of the freshly opened
    recording: the data columns by the waveform's blue, the spectrogram by
    its many grey levels above it, the clock by its green."""

    def __init__(self, img):
        # Rows with a long stretch of blue: the tool bar's icons have some blue too.
        blue = []
        for y in range(img.height):
            row = [(x, y) for x in range(img.width) if is_wave_blue(img.pixel(x, y))]
            if len(row) >= 100:
                blue += row
        if not blue:
            raise AssertionError("no waveform in the window")
        self.left = min(x for x, _ in blue)
        self.right = max(x for x, _ in blue) + 1
        self.wave_top = min(y for _, y in blue)
        runs = []
        y = 0
        while y < self.wave_top:
            start = y
            while y < self.wave_top and len(grey_levels(img, self.left, y, self.right, y + 1)) >= 12:
                y += 1
            if y > start:
                runs.append((y - start, start, y))
            y += 1
        if not runs:
            raise AssertionError("no spectrogram above the waveform")
        _, self.spec_top, self.spec_bottom = max(runs)
        green = [(x, y) for y in range(self.wave_top, img.height) for x in range(img.width)
                 if img.pixel(x, y)[1] > 200 and img.pixel(x, y)[0] < 200 and img.pixel(x, y)[2] < 80]
        if not green:
            raise AssertionError("no play-position clock in the player bar")
        self.clock = (min(x for x, _ in green), min(y for _, y in green),
                      max(x for x, _ in green) + 1, max(y for _, y in green) + 1)
        self.buttons = self._find_buttons(img)

    def _find_buttons(self, img):
        """Centres of the transport buttons right of the clock: the dark
        glyphs on the clock's middle row, grouped by gaps."""
        y = (self.clock[1] + self.clock[3]) // 2
        groups = runs([x for x in range(self.clock[2] + 4, img.width) if max(img.pixel(x, y)) < 90], 16)
        if len(groups) < 4:
            raise AssertionError("the transport buttons were not found (%d glyphs)" % len(groups))
        centres = [(g[0] + g[-1]) // 2 for g in groups]
        return {"top": (centres[0], y), "play": (centres[1], y), "stop": (centres[2], y), "end": (centres[3], y)}

    def spectrogram(self):
        return (self.left, self.spec_top, self.right, self.spec_bottom)


def runs(values, gap):
    """Ascending values split where two neighbours lie more than gap apart."""
    groups = []
    for v in values:
        if groups and v - groups[-1][-1] <= gap:
            groups[-1].append(v)
        else:
            groups.append([v])
    return groups


def grey_levels(img, left, top, right, bottom):
    return {c[0] for c in img.region(left, top, right, bottom) if c[0] == c[1] == c[2]}


def crop(img, rect):
    left, top, right, bottom = rect
    return b"".join(img.pixels[(y * img.width + left) * 3:(y * img.width + right) * 3] for y in range(top, bottom))


# ---------------------------------------------------------------------------
# Driving the editor

class Editor:
    def __init__(self, vad, folder):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)  # the test suite's offscreen choice; this one runs on X
        env["HOME"] = folder              # settings and recent files of a new user
        env["XDG_CONFIG_HOME"] = os.path.join(folder, ".config")
        # A temporary folder of its own, so that what the editor leaves there can be told.
        env["TMPDIR"] = os.path.join(folder, "tmp")
        os.makedirs(env["TMPDIR"], exist_ok=True)
        self.private_folder = os.path.join(env["TMPDIR"], "VAD-%d" % os.geteuid())
        # The X keyboard library hands strndup a buffer without a terminator,
        # which strndup allows; strict string checks would stop the editor there.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"].replace("strict_string_checks=1", "strict_string_checks=0")
        # The leak checker's list of the suppressions it used is no finding; a leak still prints.
        if "LSAN_OPTIONS" in env:
            env["LSAN_OPTIONS"] += ":print_suppressions=0"
        self.log_path = os.path.join(folder, "editor.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([vad], cwd=folder, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.wid = vad_x11.wait_for_window(self.proc, lambda n: n.endswith(vad_x11.TITLE_SUFFIX), TIMEOUT)

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def keys(self, *keys):
        for key in keys:
            vad_x11.run(["xdotool", "key", "--clearmodifiers", key])
            time.sleep(0.4)

    def type(self, text):
        # A character the keyboard lacks is typed through a key that xdotool
        # maps to it for the moment: a loaded editor must see the new map
        # before the next character takes that key, or the character is lost.
        delay = "80" if text.isascii() else "500"
        vad_x11.run(["xdotool", "type", "--delay", delay, text], timeout=30 + len(text))

    def click(self, x, y, count=1):
        # The pointer rests first, so that the view sees it arrive before the press.
        vad_x11.run(["xdotool", "mousemove", "--window", self.wid, str(x), str(y)])
        time.sleep(0.3)
        vad_x11.run(["xdotool", "click", "--repeat", str(count), "--delay", "60", "1"])

    def answer(self, action, *args, **kwargs):
        """Does action and returns the window's picture once it has changed
        and then stopped changing: a loaded machine (a sanitizer build, the
        rest of the test suite) may take seconds over any step."""
        before = vad_x11.grab(self.wid)
        action(*args, **kwargs)
        deadline = time.monotonic() + CHANGE_TIMEOUT
        while time.monotonic() < deadline and vad_x11.grab(self.wid) == before:
            time.sleep(0.2)
        return self.still()

    def still(self):
        img = vad_x11.wait_until_still(self.wid, TIMEOUT, settle=1.0)
        shots = os.environ.get("VAD_BLACKBOX_SHOTS")
        if shots:  # every picture the checks look at, for a person to look at too
            self.shots = getattr(self, "shots", 0) + 1
            with open(os.path.join(shots, "%02d.ppm" % self.shots), "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (img.width, img.height) + img.pixels)
        return img

    def wait_title(self, title):
        self.wid = vad_x11.wait_for_window(self.proc, lambda n: n == title + vad_x11.TITLE_SUFFIX, TIMEOUT)
        # No window manager hands the focus back when the dialog closes.
        vad_x11.run(["xdotool", "windowfocus", "--sync", self.wid])

    def open(self, path):
        """Opens path through the open dialog; the window's picture then."""
        self.keys("ctrl+o")
        vad_x11.wait_for_window(self.proc, lambda n: n == "開く", TIMEOUT)
        time.sleep(0.5)
        self.type(path)
        self.keys("Return")
        self.wait_title(os.path.basename(path))
        return self.still()

    def file_dialog(self, keys, path, title):
        """Opens a file dialog with keys, types path into it and accepts it,
        then gives the focus back to the window titled title; False when no
        dialog came."""
        before = set(vad_x11.window_names())
        self.keys(*keys)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            new = [wid for wid, name in vad_x11.window_names().items()
                   if wid not in before and not name.endswith(vad_x11.TITLE_SUFFIX) and name != "VAD"]
            if new:
                vad_x11.run(["xdotool", "windowfocus", "--sync", new[0]])
                time.sleep(0.5)
                self.keys("ctrl+a")
                self.type(path)
                self.keys("Return")
                while time.monotonic() < deadline and new[0] in vad_x11.window_names():
                    time.sleep(0.3)
                self.wait_title(title)
                return True
            time.sleep(0.3)
        return False

    def message_box(self, title, timeout=TIMEOUT):
        """Closes the message box that shows within timeout; False when none did."""
        try:
            box = vad_x11.wait_for_window(self.proc, lambda n: n == "VAD", timeout)
        except TimeoutError:
            return False
        vad_x11.run(["xdotool", "windowfocus", "--sync", box])
        time.sleep(0.3)
        self.keys("Return")
        self.wait_title(title)
        return True

    def choose_band(self, narrow):
        # 表示 > スペクトログラム (the menu's last item) > 狭帯域 / 広帯域
        self.keys("alt+v", "Up", "Right")
        if not narrow:
            self.keys("Down")
        return self.answer(self.keys, "Return")


def check_spectrogram(img, layout, when, known_fault=False):
    levels = len(grey_levels(img, *layout.spectrogram()))
    shows = levels >= 16
    if SPECTROGRAM_REDRAW_FIXED or not known_fault:
        if not shows:
            fail("the spectrogram is a flat picture (%d grey levels) %s" % (levels, when))
    elif shows:
        fail("the spectrogram shows %s: set SPECTROGRAM_REDRAW_FIXED to True" % when)
    else:
        print("expected failure (known fault): the spectrogram is flat %s" % when, flush=True)


def label_bar_row(before, after, layout):
    """The middle row of the label bar: the rows below the spectrogram and
    above the clock where a new mark's selection changed a wide stretch."""
    rows = []
    for y in range(layout.spec_bottom, layout.clock[1]):
        changed = sum(1 for x in range(layout.left, layout.right) if before.pixel(x, y) != after.pixel(x, y))
        if changed > 30:
            rows.append(y)
    if not rows:
        raise AssertionError("adding a mark changed nothing in the label bar")
    # The label bar is the first such band below the time ruler.
    band = [rows[0]]
    for y in rows[1:]:
        if y != band[-1] + 1:
            break
        band.append(y)
    return (band[0] + band[-1]) // 2


def mark_list_rows(img, layout):
    """The middle rows of the mark list's lines of text, header first."""
    def inked(p):  # dark text, or the highlight behind the selected line
        return max(p) < 80 or (p[2] > 150 and p[0] < 100)
    rows = [y for y in range(layout.spec_top, layout.clock[1])
            if any(inked(img.pixel(x, y)) for x in range(4, layout.left // 2))]
    return [(b[0] + b[-1]) // 2 for b in runs(rows, 2) if len(b) >= 5]


def make_spoken_recording(folder, path):
    """SPOKEN_PIECES said by espeak-ng one after another, each trimmed of its
    own silence, between short silences; 16 kHz 16-bit mono. The aligner is
    given the phonemes of exactly these words."""
    fmt = ["-r", str(RATE), "-c", "1", "-b", "16"]
    parts = [os.path.join(folder, "before.wav")]
    vad_x11.run(["sox", "-D", "-n"] + fmt + [parts[0], "trim", "0", "0.3"])
    for i, piece in enumerate(SPOKEN_PIECES):
        spoken = os.path.join(folder, "spoken%d.wav" % i)
        trimmed = os.path.join(folder, "piece%d.wav" % i)
        vad_x11.run(["espeak-ng", "-v", "ja", "-w", spoken, piece])
        vad_x11.run(["sox", "-D", spoken] + fmt + [trimmed, "silence", "1", "0.01", "0.5%", "reverse",
                                                   "silence", "1", "0.01", "0.5%", "reverse"])
        parts.append(trimmed)
    parts.append(os.path.join(folder, "after.wav"))
    vad_x11.run(["sox", "-D", "-n"] + fmt + [parts[-1], "trim", "0", "0.25"])
    vad_x11.run(["sox"] + parts + [path])


def wait_for_segmentation(editor, name, before, layout):
    """Waits until the dialogs are gone and the mark list has changed; the
    picture then, or None when an error dialog showed or nothing changed."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        names = vad_x11.window_names().values()
        if "エラー" in names:
            fail("the segmentation ended in an error dialog")
            return None
        if "セグメンテーション" not in names:
            img = vad_x11.Image.from_ppm(vad_x11.grab(editor.wid))
            if crop(img, mark_list(layout)) != crop(before, mark_list(layout)):
                editor.wait_title(name)
                return editor.still()
        time.sleep(0.5)
    fail("the segmentation changed nothing in the mark list within %d s" % TIMEOUT)
    return None


def mark_list(layout):
    return (0, layout.spec_top, layout.left // 2, layout.clock[1])


def request_segmentation(editor, phonemes):
    """編集 > セグメンテーション..., the phonemes typed into the dialog and its
    セグメンテーション button pressed; the dialog's window id, or None when
    the dialog did not open."""
    # The second item from the menu's end.
    editor.keys("alt+e", "Up", "Up", "Return")
    try:
        dialog = vad_x11.wait_for_window(editor.proc, lambda n: n == "セグメンテーション", TIMEOUT)
    except TimeoutError:
        # The menu leaves the item out when the aligner is not beside the editor.
        fail("編集 > セグメンテーション... did not open the segmentation dialog")
        editor.keys("Escape")
        return None
    vad_x11.run(["xdotool", "windowfocus", "--sync", dialog])
    time.sleep(0.5)
    # The focus starts on 音声認識; past the read-only result to the phonemes.
    editor.keys("Tab", "Tab")
    editor.type(phonemes)
    editor.keys("Tab", "space")  # the セグメンテーション button
    return dialog


def segmentation_step(editor, spoken):
    """Opens the spoken recording, runs 編集 > セグメンテーション on it with
    the phonemes typed into the dialog, undoes and redoes that in one step
    each, saves and reads the marks back."""
    name = os.path.basename(spoken)
    opened = editor.open(spoken)
    layout = Layout(opened)

    if request_segmentation(editor, " ".join(SPOKEN_PHONEMES)) is None:
        return
    segmented = wait_for_segmentation(editor, name, opened, layout)
    if segmented is None:
        return

    # A save forgets the undo history: undo and redo first.
    undone = editor.answer(editor.keys, "ctrl+z")
    if crop(undone, mark_list(layout)) != crop(opened, mark_list(layout)):
        fail("undo did not bring back the mark list as it was before the segmentation")
    redone = editor.answer(editor.keys, "ctrl+y")
    if crop(redone, mark_list(layout)) != crop(segmented, mark_list(layout)):
        fail("redo did not bring back the segmentation's mark list")

    editor.answer(editor.keys, "ctrl+s")
    marks = read_wave(spoken)[2]
    # One mark per unit at its start, and one closing the last unit at the end.
    want = ["silB"] + SPOKEN_PHONEMES + ["silE", ""]
    if [label for _, label in marks] != want:
        fail("the segmentation saved the labels %s, expected %s" % ([label for _, label in marks], want))
    frames = [frame for frame, _ in marks]
    if len(set(frames)) != len(frames) or frames[:1] != [0]:
        fail("the segmentation's marks are not at distinct frames from the start: %s" % frames)


def label_file_step(editor, folder):
    """A recording whose labl records hold a tab and a 300-byte label:
    File > ラベル書き出し writes three fields a line, the tab as a space, and
    says so once; File > ラベル読み込み reads both labels back whole, and the
    save keeps them."""
    name = "labels.wav"
    path = os.path.join(folder, name)
    make_recording(path)
    long_label = "長" * 100 + "x" * 100  # 300 bytes in CP932
    add_marks(path, [(RATE // 2, "a\tb"), (RATE * 3 // 2, long_label)])
    editor.open(path)

    exported = os.path.join(folder, "labels-export.lab")
    if not editor.file_dialog(("alt+f", "e"), exported, name):
        fail("ファイル > ラベル書き出し showed no file dialog")
        return
    if not editor.message_box(name):
        fail("the export did not say that a tab was written as a space")
    if not os.path.exists(exported):
        fail("the export wrote no label file")
        return
    with open(exported, "rb") as f:
        lines = f.read().split(b"\r\n")
    if lines[-1] != b"" or any(len(line.split(b"\t")) != 3 for line in lines[:-1]):
        fail("the exported label file is not three fields a line: %r" % lines)
    exported_labels = [line.split(b"\t")[-1].decode("cp932") for line in lines[:-1]]
    if exported_labels != ["a b", long_label]:
        fail("the export wrote the labels %r" % exported_labels)

    if not editor.file_dialog(("alt+f", "i"), exported, name):
        fail("ファイル > ラベル読み込み showed no file dialog")
        return
    if editor.message_box(name, timeout=5):
        fail("the import of the exported file showed a message")
    editor.answer(editor.keys, "ctrl+s")
    if editor.message_box(name, timeout=3):
        fail("the save after the import showed a message")
    labels = [label for _, label in read_wave(path)[2]]
    if labels != ["a b", long_label]:
        fail("after the export and import the recording holds the labels %r" % labels)


def utf8_label_file_step(editor, folder):
    """A UTF-8 label file (without a byte-order mark, as most editors write
    it) with a gap and two labels on one start: File > ラベル読み込み says
    once which lines it placed otherwise, Ctrl+S saves every label with a
    mark of its own, and the recording opened again shows and holds them."""
    name = "utf8.wav"
    path = os.path.join(folder, name)
    make_recording(path)
    other = os.path.join(folder, "other.wav")
    make_recording(other)
    editor.open(path)
    labels = os.path.join(folder, "utf8-labels.txt")
    with open(labels, "wb") as f:
        f.write("".join(line + "\n" for line in UTF8_LABEL_LINES).encode("utf-8"))
    if not editor.file_dialog(("alt+f", "i"), labels, name):
        fail("ファイル > ラベル読み込み showed no file dialog")
        return
    if not editor.message_box(name):
        fail("the import did not say which lines it placed otherwise")
    if editor.message_box(name, timeout=3):
        fail("the import said so in more than one message")
    editor.answer(editor.keys, "ctrl+s")
    if editor.message_box(name, timeout=3):
        fail("the save after the UTF-8 import showed a message")
    # The open of the file that is open changes nothing: another one first.
    editor.open(other)
    reopened = editor.open(path)
    if editor.message_box(name, timeout=3):
        fail("opening the saved recording again showed a message")
    rows = mark_list_rows(reopened, Layout(reopened))
    if len(rows) != len(UTF8_EXPECTED) + 1:
        fail("the recording opened again lists %d lines, expected a header and %d marks"
             % (len(rows), len(UTF8_EXPECTED)))
    marks = read_wave(path)[2]
    if marks != UTF8_EXPECTED:
        fail("after the UTF-8 import the recording holds %r, expected %r" % (marks, UTF8_EXPECTED))


def open_with_a_new_mark_labelling(editor, path):
    """Opens the recording at path, puts a mark in the middle with Insert and
    opens its label box; the layout of the window."""
    layout = Layout(editor.open(path))
    x = (layout.left + layout.right) // 2
    before = editor.answer(editor.click, x, layout.wave_top + 40)
    after = editor.answer(editor.keys, "Insert")
    label_y = label_bar_row(before, after, layout)
    editor.answer(editor.click, x + 12, label_y, count=2)
    return layout


def label_box_keys_step(editor, folder):
    """Space and Tab typed into the label box stay there: "a b" is saved as
    typed, and Tab neither leaves the box, nor changes the mark list, nor
    loses the key after it."""
    path = os.path.join(folder, "keys.wav")
    make_recording(path)
    layout = open_with_a_new_mark_labelling(editor, path)
    typed = editor.answer(editor.type, "a b")
    tabbed = editor.answer(editor.keys, "Tab")
    if crop(tabbed, mark_list(layout)) != crop(typed, mark_list(layout)):
        fail("Tab in the label box changed the mark list")
    editor.answer(editor.type, "c")
    editor.answer(editor.keys, "Return")
    editor.answer(editor.keys, "ctrl+s")
    labels = [label for _, label in read_wave(path)[2]]
    if labels != ["a bc"]:
        fail("the label typed as \"a b\", Tab, \"c\" was saved as %r, expected 'a bc'" % labels)


def stray_end_bytes_step(editor, folder):
    """A recording whose RIFF size covers three bytes after its last chunk
    (a chunk header cut short, as some tools leave it) opens, takes a mark
    and a typed label, and Ctrl+S writes both where a reader finds them."""
    name = "stray.wav"
    path = os.path.join(folder, name)
    make_recording(path)
    with open(path, "rb") as f:
        data = f.read() + b"LIS"
    with open(path, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])
    samples_before = read_wave(path)[1]
    open_with_a_new_mark_labelling(editor, path)
    editor.answer(editor.type, "stray")
    editor.answer(editor.keys, "Return")
    editor.answer(editor.keys, "ctrl+s")
    if editor.message_box(name, timeout=3):
        fail("saving the recording with stray end bytes showed a message")
    _, samples, marks = read_wave(path)
    if [label for _, label in marks] != ["stray"]:
        fail("after Ctrl+S the recording with stray end bytes holds the marks %r, expected one labelled 'stray'"
             % marks)
    if samples != samples_before:
        fail("the save changed the samples of the recording with stray end bytes")


def empty_phonemes_step(editor, spoken):
    """Runs 編集 > セグメンテーション on the open spoken recording with only
    spaces for the phonemes: the editor must say so in a message box, keep
    the dialog open, and leave the marks as they were."""
    name = os.path.basename(spoken)
    before = editor.still()
    layout = Layout(before)
    dialog = request_segmentation(editor, "   ")
    if dialog is None:
        return
    try:
        box = vad_x11.wait_for_window(editor.proc, lambda n: n == "VAD", CHANGE_TIMEOUT)
    except TimeoutError:
        fail("segmentation without phonemes showed no message")
        box = None
    if box is not None:
        vad_x11.run(["xdotool", "windowfocus", "--sync", box])
        editor.keys("Return")
        if "セグメンテーション" not in vad_x11.window_names().values():
            fail("the segmentation dialog closed with the refusal of an empty phoneme sequence")
        else:
            vad_x11.run(["xdotool", "windowfocus", "--sync", dialog])
            editor.keys("Escape")
    deadline = time.monotonic() + CHANGE_TIMEOUT
    while time.monotonic() < deadline and "セグメンテーション" in vad_x11.window_names().values():
        time.sleep(0.3)
    editor.wait_title(name)
    after = editor.still()
    if crop(after, mark_list(layout)) != crop(before, mark_list(layout)):
        fail("segmentation without phonemes changed the mark list")
def make_far_marks_recording(path):
    """FAR_SECONDS of 16 kHz 16-bit mono, a loud tone in the first half and a
    soft one in the second, over noise that gives the spectrogram its grey
    levels, with a labelled mark at each of FAR_MARKS."""
    import math
    import random
    rnd = random.Random(11)
    frames = []
    for i in range(RATE * FAR_SECONDS):
        level = 0.8 if i < RATE * FAR_SECONDS // 2 else 0.1
        v = level * math.sin(2 * math.pi * 300 * i / RATE) + 0.05 * (rnd.random() * 2 - 1)
        frames.append(int(v * 32000))
    data = struct.pack("<%dh" % len(frames), *frames)

    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    cue = struct.pack("<I", len(FAR_MARKS)) + b"".join(
        struct.pack("<II4sIII", i + 1, 0, b"data", 0, 0, second * RATE) for i, second in enumerate(FAR_MARKS))
    labels = b"".join(chunk(b"labl", struct.pack("<I", i + 1) + ("m%d" % second).encode("ascii") + b"\0")
                      for i, second in enumerate(FAR_MARKS))
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data) + chunk(b"cue ", cue) + chunk(b"LIST", b"adtl" + labels)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def is_wave_ink(p):
    """The waveform's blue, or the yellow it turns inside a selection."""
    return is_wave_blue(p) or (p[0] > 200 and p[1] > 200 and p[2] < 60)


def wave_rows(layout):
    return range(layout.spec_bottom, layout.clock[1])


def wave_span(img, layout):
    """The height of the waveform's line: the loud half of the far-marks
    recording spans many more rows than the soft one. A selected mark's
    line in the label bar is one column, too few to count."""
    rows = [y for y in wave_rows(layout)
            if sum(1 for x in range(layout.left, img.width) if is_wave_ink(img.pixel(x, y))) >= 3]
    return max(rows) - min(rows) + 1 if rows else 0


def wave_area_right(img, layout):
    """The right edge of the waveform area, from a picture whose waveform
    reaches across it."""
    return 1 + max((x for x in range(layout.left, img.width)
                    if any(is_wave_ink(img.pixel(x, y)) for y in wave_rows(layout))), default=layout.right - 1)


def mark_columns(img, layout):
    """The columns that show a mark's red dotted line down the waveform area."""
    return [x for x in range(layout.left, img.width)
            if sum(1 for y in wave_rows(layout) if img.pixel(x, y) == (200, 50, 50)) >= 30]


def far_mark_step(editor, folder):
    """Opens a minute-long recording, zooms in until no mark is in view, and
    picks far marks in the mark list, by a click and by Home and End there:
    each time the views scroll so that the picked mark shows, a fifth of the
    page from the left, and the list's keys do not move the play position to
    the ends of the recording."""
    path = os.path.join(folder, "far.wav")
    make_far_marks_recording(path)
    opened = editor.open(path)
    layout = Layout(opened)
    # The keys go to the views, not to the mark list that an earlier step clicked.
    editor.answer(editor.click, (layout.left + layout.right) // 2, layout.wave_top + 20)
    zoomed = opened
    for _ in range(12):  # Up zooms in; the view stays about its middle
        zoomed = editor.answer(editor.keys, "Up")
    if mark_columns(zoomed, layout):
        fail("zoomed in about the middle, the view still shows a mark at %s" % mark_columns(zoomed, layout))
        return
    rows = mark_list_rows(zoomed, layout)
    if len(rows) != len(FAR_MARKS) + 1:
        fail("the mark list shows %d lines for the minute-long recording, expected %d" %
             (len(rows), len(FAR_MARKS) + 1))
        return
    fifth = layout.left + (wave_area_right(zoomed, layout) - layout.left) // 5
    loud = wave_span(opened, layout)

    def shows(img, loud_half, how):
        columns = mark_columns(img, layout)
        if not any(abs(x - fifth) <= 3 for x in columns):
            fail("%s: no mark line near column %d of the waveform (mark lines at %s)" % (how, fifth, columns))
        span = wave_span(img, layout)
        if (span > loud // 2) != loud_half:
            fail("%s: the waveform spans %d rows, the %s half of the recording spans about %d" %
                 (how, span, "loud" if loud_half else "soft", loud if loud_half else loud // 8))

    last = editor.answer(editor.click, layout.left // 4, rows[-1])
    shows(last, False, "picking the mark at %d s in the mark list" % FAR_MARKS[-1])
    first = editor.answer(editor.keys, "Home")
    shows(first, True, "Home in the mark list")
    again = editor.answer(editor.keys, "End")
    shows(again, False, "End in the mark list")
    if crop(again, mark_list(layout)) != crop(last, mark_list(layout)):
        fail("End in the mark list did not select the last row as the click did")
def write_tone(path, hz, seconds):
    """A plain sine tone, 16 kHz 16-bit mono."""
    import math
    frames = [int(12000 * math.sin(2 * math.pi * hz * i / RATE)) for i in range(int(RATE * seconds))]
    write_frames(path, frames)


def replaced_recording_step(editor, folder):
    """Opens a recording, lets another program move a different file over
    its name, adds a mark and presses Ctrl+S: the editor refuses in a
    message box, the other program's file keeps its bytes, and the mark
    stays. Undo then takes the recording back to its opened state, which
    leaves nothing to save at the end."""
    path = os.path.join(folder, "replaced.wav")
    write_tone(path, 440, 2)
    opened = editor.open(path)
    layout = Layout(opened)
    other = os.path.join(folder, "other.wav")
    write_tone(other, 1000, 1)
    with open(other, "rb") as f:
        other_bytes = f.read()
    os.replace(other, path)

    clicked = editor.answer(editor.click, (layout.left + layout.right) // 2, layout.wave_top + 40)
    marked = editor.answer(editor.keys, "Insert")
    # The label bar and the mark list, where the new mark shows; not the
    # waveform, whose cursor blinks.
    below_spectrogram = (layout.left, layout.spec_bottom, layout.right, layout.clock[1])
    if all(crop(marked, rect) == crop(clicked, rect) for rect in (below_spectrogram, mark_list(layout))):
        fail("Insert added no mark to the replaced recording")
        return
    label_y = label_bar_row(clicked, marked, layout)
    shown = [(layout.left, label_y - 4, layout.right, label_y + 5), mark_list(layout)]
    editor.keys("ctrl+s")
    try:
        box = vad_x11.wait_for_window(editor.proc, lambda n: n == "VAD", CHANGE_TIMEOUT)
    except TimeoutError:
        fail("Ctrl+S on a recording replaced on disk showed no message")
    else:
        vad_x11.run(["xdotool", "windowfocus", "--sync", box])
        time.sleep(0.5)
        editor.keys("Escape")  # no Save As
        editor.wait_title(os.path.basename(path))
    after = editor.still()
    with open(path, "rb") as f:
        if f.read() != other_bytes:
            fail("Ctrl+S wrote over the file another program had moved over the recording")
    if any(crop(after, rect) != crop(marked, rect) for rect in shown):
        fail("the refused save changed the marks shown")
    editor.answer(editor.keys, "ctrl+z")


def extensible_recording_step(editor, folder):
    """A recording in the extensible format with the PCM sub-format opens
    like any PCM one, without a message, takes a mark with Insert, and
    Ctrl+S writes the mark beside its format chunk and samples, both as
    they were."""
    name = "extensible.wav"
    path = os.path.join(folder, name)
    make_extensible_recording(path)
    fmt_before = chunk_body(path, b"fmt ")
    samples_before = read_wave(path)[1]
    opened = editor.open(path)
    if editor.message_box(name, timeout=3):
        fail("opening the extensible recording showed a message")
        opened = editor.still()
    layout = Layout(opened)
    before = editor.answer(editor.click, (layout.left + layout.right) // 2, layout.wave_top + 40)
    after = editor.answer(editor.keys, "Insert")
    # The label bar and the mark list, where the new mark shows.
    below_spectrogram = (layout.left, layout.spec_bottom, layout.right, layout.clock[1])
    if all(crop(after, rect) == crop(before, rect) for rect in (below_spectrogram, mark_list(layout))):
        fail("Insert added no mark to the extensible recording")
    editor.answer(editor.keys, "ctrl+s")
    if editor.message_box(name, timeout=3):
        fail("saving the extensible recording showed a message")
    fmt, samples, marks = read_wave(path)
    if chunk_body(path, b"fmt ") != fmt_before:
        fail("the save changed the extensible format chunk: %r" % chunk_body(path, b"fmt "))
    if fmt is None or fmt[:3] != (1, 1, RATE):
        fail("the saved extensible recording reads as the format %s" % (fmt,))
    if samples != samples_before:
        fail("the save changed the extensible recording's samples")
    if len(marks) != 1:
        fail("the saved extensible recording holds the marks %r, expected one" % marks)


CD_RATE = 44100

# A recording annotated phoneme by phoneme: this many labelled marks.
MANY_MARKS = 50000


def many_marks_step(editor, folder):
    """A recording holding 50,000 labelled marks, 8 frames apart, opens
    without a message, takes one more mark with Insert after the last, and
    Ctrl+S writes it: the file read back holds every mark at its frame with
    its label, and the new one without a label."""
    import math
    name = "phonemes.wav"
    path = os.path.join(folder, name)
    seconds = 30
    write_frames(path, [int(12000 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE * seconds)])
    marks = [(8 * i + 4, "ph%d" % i) for i in range(MANY_MARKS)]
    add_marks(path, marks)
    samples_before = read_wave(path)[1]
    opened = editor.open(path)
    if editor.message_box(name, timeout=3):
        fail("opening the recording of %d marks showed a message" % MANY_MARKS)
        opened = editor.still()
    layout = Layout(opened)
    # Past the last mark (at 25 s of 30).
    x = layout.left + (layout.right - layout.left) * 9 // 10
    if insert_and_save(editor, path, x, layout.wave_top + 40, MANY_MARKS + 1):
        fail("Ctrl+S of the recording of %d marks showed a message" % MANY_MARKS)
    fmt, samples, saved = read_wave(path)
    if len(saved) != MANY_MARKS + 1:
        fail("the recording of %d marks and one more holds %d marks after Ctrl+S" % (MANY_MARKS, len(saved)))
        return
    if saved[:MANY_MARKS] != marks:
        wrong = [(got, want) for got, want in zip(saved, marks) if got != want]
        fail("%d of the %d labelled marks came back otherwise, the first: %s" % (len(wrong), MANY_MARKS, wrong[:1]))
    frame, label = saved[MANY_MARKS]
    if label != "" or frame < RATE * seconds * 8 // 10:
        fail("the new mark reads back as %s, expected one without a label near 27 s" % ((frame, label),))
    if samples != samples_before:
        fail("Ctrl+S changed the samples of the recording of %d marks" % MANY_MARKS)


def private_files(editor):
    """The files in the editor's private temporary folder, by inode: a file
    renamed there is the same file."""
    inodes = set()
    for root, _, names in os.walk(editor.private_folder):
        for name in names:
            try:
                inodes.add(os.lstat(os.path.join(root, name)).st_ino)
            except FileNotFoundError:
                pass
    return inodes


def settled_private_files(editor):
    """private_files once the caches the editor builds have stopped coming."""
    files = private_files(editor)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        time.sleep(2)
        now = private_files(editor)
        if now == files:
            break
        files = now
    return files


def saved_marks(path):
    """How many marks the file holds; -1 while it cannot be read."""
    try:
        return len(read_wave(path)[2])
    except (ValueError, struct.error, UnicodeDecodeError):
        return -1


def insert_and_save(editor, path, x, y, marks):
    """A click at (x, y), Insert and Ctrl+S, then the wait until the file at
    path holds `marks` marks; whether a message box came up."""
    editor.answer(editor.click, x, y)
    editor.answer(editor.keys, "Insert")
    editor.keys("ctrl+s")
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and saved_marks(path) != marks:
        time.sleep(0.3)
    return editor.message_box(os.path.basename(path), timeout=3)


def converted_save_step(editor, folder):
    """A 44.1 kHz stereo recording, which the editor shows through a 16 kHz
    mono working copy: click, Insert and Ctrl+S, three times. The file holds
    every mark at its place at 44.1 kHz, a position the working copy maps
    back to itself, and the saves put no new file into the editor's private
    temporary folder: no new working copy, no new cache."""
    import math
    import wave
    path = os.path.join(folder, "cd.wav")
    seconds = 2
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(CD_RATE)
        frames = []
        for i in range(CD_RATE * seconds):
            v = int(12000 * math.sin(2 * math.pi * (300 + 200 * i / CD_RATE) * i / CD_RATE))
            frames += [v, v // 2]  # the working copy is their mean
        w.writeframes(struct.pack("<%dh" % len(frames), *frames))
    opened = editor.open(path)
    layout = Layout(opened)
    before = settled_private_files(editor)
    if not before:
        fail("the converted recording left nothing in the private temporary folder: no working copy?")
    width = layout.right - layout.left
    work_per_pixel = RATE * seconds / width
    clicked = []
    for i in range(3):
        x = layout.left + width * (i + 1) // 4
        if insert_and_save(editor, path, x, layout.wave_top + 40, i + 1):
            fail("Ctrl+S %d on the 44.1 kHz recording showed a message" % (i + 1))
        clicked.append((x - layout.left) * work_per_pixel * CD_RATE / RATE)
    marks = [frame for frame, _ in read_wave(path)[2]]
    if len(marks) != 3:
        fail("after three marks and saves the 44.1 kHz recording holds the marks %s" % marks)
        return
    for frame, want in zip(marks, clicked):
        if abs(frame - want) > work_per_pixel * CD_RATE / RATE * 3:
            fail("a mark of the 44.1 kHz recording is at frame %d, clicked at about %d" % (frame, want))
        # At 16 kHz and back to the nearest frame (half a frame down): where it was.
        work = (frame * RATE * 2 + CD_RATE - 1) // (2 * CD_RATE)
        if (work * CD_RATE + RATE // 2 - 1) // RATE != frame:
            fail("the mark at frame %d of the 44.1 kHz recording is not on a working frame" % frame)
    new = settled_private_files(editor) - before
    if new:
        fail("three saves of the 44.1 kHz recording left %d new file(s) in the private temporary folder" % len(new))


def main(vad):
    for tool in ("xdotool", "import", "espeak-ng", "sox"):
        if not shutil.which(tool):
            print("missing %s: run scripts/install-deps.sh --headless" % tool)
            return 1
    if not os.environ.get("DISPLAY"):
        print("no X display: run under xvfb-run -a")
        return 1
    folder = tempfile.mkdtemp(prefix="vad-blackbox-")
    recording = os.path.join(folder, "rec.wav")
    make_recording(recording)
    original = read_wave(recording)
    spoken = os.path.join(folder, "spoken.wav")
    make_spoken_recording(folder, spoken)

    step("start the editor and open the recording through the open dialog")
    editor = Editor(vad, folder)
    session = {"spoken": spoken}
    try:
        run_session(editor, recording, session)
    finally:
        code = vad_x11.end_editor(editor.proc) if editor.proc.poll() is None else editor.proc.returncode
    if code != 0:
        fail("the editor ended with exit code %s" % code)
    output = editor.output()
    if output.strip():
        fail("the editor wrote to its output:\n" + output)

    step("read the saved file back")
    fmt, samples, marks = read_wave(recording)
    if fmt is None or fmt[:4] != (1, 1, RATE, RATE * 2) or fmt[5] != 16:
        fail("the saved format is %s" % (fmt,))
    if samples != original[1]:
        fail("the saved samples differ from the recording's")
    expected = [label for i, label in enumerate(LABELS) if i != DELETED]
    if [label for _, label in marks] != expected:
        fail("the saved labels are %s, expected %s" % ([label for _, label in marks], expected))
    for (frame, label), want in zip(marks, session.get("mark_frames", [])):
        if abs(frame - want) > session["frames_per_pixel"] * 3:
            fail("the mark %s is at frame %d, clicked at about %d" % (label, frame, want))

    if failures:
        print("%d check(s) failed; the editor's folder is kept: %s" % (len(failures), folder))
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("black-box test passed")
    return 0


def run_session(editor, recording, session):
    opened = editor.open(recording)
    layout = Layout(opened)
    start_clock = crop(opened, layout.clock)
    check_spectrogram(opened, layout, "on opening the recording")

    step("narrow band, then wide band, from the View menu")
    narrow = editor.choose_band(narrow=True)
    check_spectrogram(narrow, layout, "after choosing the narrow band", known_fault=True)
    wide = editor.choose_band(narrow=False)
    check_spectrogram(wide, layout, "after choosing the wide band", known_fault=True)
    if SPECTROGRAM_REDRAW_FIXED and crop(narrow, layout.spectrogram()) == crop(wide, layout.spectrogram()):
        fail("the narrow and the wide band show the same spectrogram")

    step("add three marks with Insert and type a CP932 label for each")
    width = layout.right - layout.left
    frames_per_pixel = RATE * SECONDS / width
    session["frames_per_pixel"] = frames_per_pixel
    wave_y = layout.wave_top + 40
    xs = [layout.left + width * (i + 1) // (len(LABELS) + 1) for i in range(len(LABELS))]
    session["mark_frames"] = [int((x - layout.left) * frames_per_pixel) for i, x in enumerate(xs) if i != DELETED]
    label_y = None
    for x, label in zip(xs, LABELS):
        before = editor.answer(editor.click, x, wave_y)
        after = editor.answer(editor.keys, "Insert")
        if label_y is None:
            label_y = label_bar_row(before, after, layout)
        editor.answer(editor.click, x + 12, label_y, count=2)
        editor.answer(editor.type, label)
        listed = editor.answer(editor.keys, "Return")
    rows = mark_list_rows(listed, layout)
    if len(rows) != len(LABELS) + 1:
        fail("the mark list shows %d lines, expected a header and %d marks" % (len(rows), len(LABELS)))
        return

    step("pick a mark in the mark list, delete it, undo and redo")
    picked = editor.answer(editor.click, layout.left // 4, rows[1 + DELETED])
    if crop(picked, (layout.left, 0, layout.right, layout.clock[1])) == crop(listed, (layout.left, 0, layout.right,
                                                                                       layout.clock[1])):
        fail("picking a mark in the mark list changed nothing in the views")
    deleted = editor.answer(editor.keys, "Delete")
    if len(mark_list_rows(deleted, layout)) != len(LABELS):
        fail("Delete left %d lines in the mark list" % len(mark_list_rows(deleted, layout)))
    undone = editor.answer(editor.keys, "ctrl+z")
    if len(mark_list_rows(undone, layout)) != len(LABELS) + 1:
        fail("undo did not bring the deleted mark back into the mark list")
    redone = editor.answer(editor.keys, "ctrl+y")
    # The mark list and the label bar; the play cursor in the views may differ.
    for rect in ((0, layout.spec_top, layout.left // 2, layout.clock[1]),
                 (layout.left, label_y - 6, layout.right, label_y + 6)):
        if crop(redone, rect) != crop(deleted, rect):
            fail("redo did not give the same mark list and label bar as the delete")
            break

    step("the player bar: to the end, to the start, play, stop")
    at_end = crop(editor.answer(editor.click, *layout.buttons["end"]), layout.clock)
    if at_end == start_clock:
        fail("the end button left the play position at the start")
    if crop(editor.answer(editor.click, *layout.buttons["top"]), layout.clock) != start_clock:
        fail("the start button did not bring the play position back to the start")
    editor.click(*layout.buttons["play"])
    # The selection may be short: watch the clock while it plays.
    moved = False
    deadline = time.monotonic() + 10
    while not moved and time.monotonic() < deadline:
        moved = crop(vad_x11.Image.from_ppm(vad_x11.grab(editor.wid)), layout.clock) != start_clock
    stopped = editor.answer(editor.click, *layout.buttons["stop"])
    if not moved:
        fail("the play button did not move the play position")

    step("save with Ctrl+S")
    saved = editor.answer(editor.keys, "ctrl+s")
    check_spectrogram(saved, layout, "after the save", known_fault=True)
    # Nothing the spectrogram shows depends on whether the file is saved.
    same = crop(saved, layout.spectrogram()) == crop(stopped, layout.spectrogram())
    if SPECTROGRAM_SELECTION_AFTER_SAVE_FIXED and not same:
        fail("the save changed the spectrogram's picture")
    elif not SPECTROGRAM_SELECTION_AFTER_SAVE_FIXED and same:
        fail("the save left the spectrogram as it was: set SPECTROGRAM_SELECTION_AFTER_SAVE_FIXED to True")
    elif not same:
        print("expected failure (known fault): the save changed the spectrogram's picture", flush=True)
    check_spectrogram(editor.choose_band(narrow=True), layout, "after a save and choosing the narrow band",
                      known_fault=True)
    check_spectrogram(editor.choose_band(narrow=False), layout, "after a save and choosing the wide band",
                      known_fault=True)
    if os.path.getsize(recording) <= 44:
        fail("the save left the recording empty")

    step("open a spoken recording, segment it from the Edit menu, undo, redo, save")
    segmentation_step(editor, session["spoken"])

    step("segmentation with only spaces for the phonemes: refused with a message, the marks kept")
    empty_phonemes_step(editor, session["spoken"])

    folder = os.path.dirname(recording)
    step("a label with a tab and a 300-byte label through label export and import")
    label_file_step(editor, folder)

    step("a UTF-8 label file with a gap and two labels on one start: import, save, open again")
    utf8_label_file_step(editor, folder)

    step("type \"a b\", Tab and \"c\" into the label box, save")
    label_box_keys_step(editor, folder)

    step("a recording with three stray bytes at its end: a mark and a label, Ctrl+S, read back")
    stray_end_bytes_step(editor, folder)

    step("open a minute-long recording, zoom in, bring far marks into view from the mark list")
    far_mark_step(editor, os.path.dirname(recording))

    step("open a recording in the extensible format, add a mark, save")
    extensible_recording_step(editor, os.path.dirname(recording))

    step("another program moves a file over the open recording: Ctrl+S refuses and leaves that file alone")
    replaced_recording_step(editor, os.path.dirname(recording))

    step("a 44.1 kHz stereo recording: a mark and Ctrl+S, three times; nothing new in the temporary folder")
    converted_save_step(editor, os.path.dirname(recording))

    step("a recording with %d labelled marks: open, Insert, Ctrl+S, read back whole" % MANY_MARKS)
    many_marks_step(editor, os.path.dirname(recording))

    step("end the editor with Ctrl+Q")
    editor.keys("ctrl+q")
    try:
        editor.proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        fail("the editor did not end after Ctrl+Q")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1])))
