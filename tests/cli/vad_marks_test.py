#!/usr/bin/env python3
"""vad_marks, the document without windows: it imports a label file into a
recording, saves it and prints the marks; the saved file is read back by the
black-box test's independent reader.

    vad_marks_test.py <vad_marks>
"""

import ctypes
import fcntl
import os
import platform
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from blackbox_test import (RATE, SECONDS, UTF8_EXPECTED, UTF8_LABEL_LINES, add_marks, chunk,  # noqa: E402
                           make_recording, read_wave)

# Start, end, label; the label of a tab-separated line is the whole rest.
LABEL_LINES = ["0.25\t0.5\tあいう", "2.75\t3\t音声", "1.5\t2\tb c"]
EXPECTED = [(4000, "あいう"), (24000, "b c"), (44000, "音声")]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)


def write_labels(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp932"))


# The folder the editor instances listen in, private to this test: no editor
# of the user's is asked, and a planted one can be.
RUNTIME = tempfile.mkdtemp(prefix="vad_marks_runtime_")


def run(program, *args):
    env = dict(os.environ, XDG_RUNTIME_DIR=RUNTIME)
    return subprocess.run([program, *args], capture_output=True, timeout=120, env=env)


# The user a privileged run becomes to meet a file it may not read: root
# reads through permissions.
OTHER_USER = 65534


def run_as_other_user(program, folder, *args):
    """Runs the program as OTHER_USER, with a runtime folder of its own in
    `folder`, which that user must be able to write."""
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chown(runtime, OTHER_USER, OTHER_USER)

    def become():
        os.setgroups([])
        os.setgid(OTHER_USER)
        os.setuid(OTHER_USER)

    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=folder, TMPDIR=folder)
    return subprocess.run([program, *args], capture_output=True, timeout=120, env=env, preexec_fn=become)


def folder_state(folder):
    """Every file of the folder with its bytes."""
    state = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            state[name] = f.read()
    return state


def printed_marks(stdout):
    marks = []
    for line in stdout.decode("utf-8").splitlines():
        frame, label = line.split("\t", 1)
        marks.append((int(frame), label))
    return marks


def in_place(program, folder):
    """The marks of the label file replace the recording's own; the samples
    stay as they were."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    _, samples_before, _ = read_wave(recording)
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    result = run(program, recording, labels)
    check(result.returncode == 0, "in place: ended with %d: %r" % (result.returncode, result.stderr))
    check(printed_marks(result.stdout) == EXPECTED, "in place: printed %r" % result.stdout)
    fmt, samples, marks = read_wave(recording)
    check(marks == EXPECTED, "in place: the saved recording holds %r" % marks)
    check(fmt[2] == RATE and samples == samples_before, "in place: the samples changed")


def to_another_file(program, folder):
    """Saved to OUTPUT, the recording itself is left as it was."""
    recording = os.path.join(folder, "source.wav")
    make_recording(recording)
    with open(recording, "rb") as f:
        before = f.read()
    labels = os.path.join(folder, "source.txt")
    write_labels(labels, LABEL_LINES)
    output = os.path.join(folder, "out.wav")
    result = run(program, recording, labels, output)
    check(result.returncode == 0, "to OUTPUT: ended with %d: %r" % (result.returncode, result.stderr))
    check(printed_marks(result.stdout) == EXPECTED, "to OUTPUT: printed %r" % result.stdout)
    check(os.path.exists(output) and read_wave(output)[2] == EXPECTED, "to OUTPUT: the output lacks the marks")
    with open(recording, "rb") as f:
        check(f.read() == before, "to OUTPUT: the recording changed")


def own_label_file(program, folder):
    """The label file beside the recording under its name, the most natural
    call: opening the recording reads it too, and that is no failure. The
    standard error says which file was read; the user's label file stays."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    labels = os.path.join(folder, "take.lab")
    write_labels(labels, LABEL_LINES)
    with open(labels, "rb") as f:
        written = f.read()
    result = run(program, recording, labels)
    told = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "own label file: ended with %d: %r" % (result.returncode, told))
    check(printed_marks(result.stdout) == EXPECTED, "own label file: printed %r" % result.stdout)
    check(read_wave(recording)[2] == EXPECTED, "own label file: the recording holds %r" % read_wave(recording)[2])
    check(labels in told and "read at open" in told, "own label file: did not say what was read: %r" % told)
    with open(labels, "rb") as f:
        check(f.read() == written, "own label file: the label file changed")


def foreign_side_label_file(program, folder):
    """A label file beside the recording (or OUTPUT) under its name that
    another user owns is neither read at open nor written by the save: the
    standard error names it and its owner, and the run ends as it would
    without it."""
    if os.geteuid() != 0:
        return  # another user's file is made by root
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    output = os.path.join(folder, "out.wav")
    theirs = b"0.5\t1\ttheirs\r\n"
    for name in ("take.lab", "out.lab"):
        planted = os.path.join(folder, name)
        with open(planted, "wb") as f:
            f.write(theirs)
        os.chown(planted, OTHER_USER, OTHER_USER)
        # Newer than the recording: it would be read over its marks.
        os.utime(planted, (os.path.getmtime(recording) + 10,) * 2)
    for args, saved in (((), recording), ((output,), output)):
        name = "another user's label file, %s" % ("to OUTPUT" if args else "in place")
        side = os.path.splitext(saved)[0] + ".lab"
        result = run(program, recording, labels, *args)
        said = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 0, "%s: ended with %d: %r" % (name, result.returncode, said))
        check(printed_marks(result.stdout) == EXPECTED, "%s: printed %r" % (name, result.stdout))
        check(read_wave(saved)[2] == EXPECTED, "%s: the saved file holds %r" % (name, read_wave(saved)[2]))
        check(side in said and "neither read nor written" in said and "uid %d" % OTHER_USER in said,
              "%s: did not name the label file and its owner: %r" % (name, said))
        with open(side, "rb") as f:
            check(f.read() == theirs, "%s: the label file changed" % name)
        check(os.stat(side).st_uid == OTHER_USER, "%s: the label file is another file" % name)


def unreadable_labels(program, folder):
    """A label file without a line that reads: the program says why on the
    standard error, saves nothing and ends with a failure."""
    recording = os.path.join(folder, "kept.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    with open(recording, "rb") as f:
        before = f.read()
    labels = os.path.join(folder, "kept.txt")
    write_labels(labels, ["no times here"])
    result = run(program, recording, labels)
    check(result.returncode != 0, "bad labels: ended with 0")
    check(result.stdout == b"", "bad labels: printed %r" % result.stdout)
    check(result.stderr != b"", "bad labels: said nothing on the standard error")
    with open(recording, "rb") as f:
        check(f.read() == before, "bad labels: the recording changed")


def refused_outputs(program, folder):
    """An OUTPUT that is not a .wav file, or that is the recording or the
    label file under any name, is refused before anything is written."""
    recording = os.path.join(folder, "rec.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    labels = os.path.join(folder, "rec.txt")
    write_labels(labels, LABEL_LINES)
    os.link(recording, os.path.join(folder, "same-rec.wav"))
    os.symlink("rec.txt", os.path.join(folder, "labels.wav"))
    cases = [
        ("the label file", [labels], "the label file itself"),
        ("a .txt file", [os.path.join(folder, "out.txt")], "must be a .wav file"),
        ("a .lab file", [os.path.join(folder, "out.LAB")], "must be a .wav file"),
        ("the recording", [recording], "the recording itself"),
        ("the recording by a relative name", [os.path.relpath(recording)], "the recording itself"),
        ("the recording's hard link", [os.path.join(folder, "same-rec.wav")], "the recording itself"),
        ("the label file's link named .wav", [os.path.join(folder, "labels.wav")], "the label file itself"),
    ]
    before = folder_state(folder)
    for name, output, reason in cases:
        result = run(program, recording, labels, *output)
        check(result.returncode == 2, "%s: ended with %d" % (name, result.returncode))
        check(reason in result.stderr.decode("utf-8", "replace"), "%s: said %r" % (name, result.stderr))
        check(result.stdout == b"", "%s: printed %r" % (name, result.stdout))
        check(folder_state(folder) == before, "%s: the folder changed" % name)
    # Without OUTPUT the recording is written: it must not be the label file.
    result = run(program, labels, labels)
    check(result.returncode == 2, "labels as the recording: ended with %d" % result.returncode)
    check(folder_state(folder) == before, "labels as the recording: the folder changed")


class Editor:
    """An editor instance as the others see it: a socket in the instances'
    folder that answers whether a path names the recording it has open."""

    def __init__(self, open_path):
        self.open_path = open_path
        self.asked = []
        folder = os.path.join(RUNTIME, "VAD")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        self.path = os.path.join(folder, "%d.sock" % os.getpid())
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(4)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with connection:
                request = b""
                while len(request) < 12 or len(request) < 12 + struct.unpack("<I", request[8:12])[0]:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                path = request[12:].decode("utf-8")
                self.asked.append(path)
                same = os.path.exists(path) and os.path.samefile(path, self.open_path)
                connection.sendall(struct.pack("<I", 1 if same else 0))

    def close(self):
        self.server.close()
        os.unlink(self.path)


def one_writer(program, folder):
    """A recording a running editor has open is not written; another one is."""
    recording = os.path.join(folder, "held.wav")
    make_recording(recording)
    labels = os.path.join(folder, "held.txt")
    write_labels(labels, LABEL_LINES)
    editor = Editor(recording)
    try:
        before = folder_state(folder)
        result = run(program, recording, labels)
        check(result.returncode == 1, "held: ended with %d" % result.returncode)
        check(b"open in a running editor" in result.stderr, "held: said %r" % result.stderr)
        check(folder_state(folder) == before, "held: the folder changed")
        check(editor.asked == [os.path.abspath(recording)], "held: the editor was asked %r" % editor.asked)
        # Saved to another file, the open recording is only read.
        output = os.path.join(folder, "copy.wav")
        result = run(program, recording, labels, output)
        check(result.returncode == 0, "copy of a held one: ended with %d: %r" % (result.returncode, result.stderr))
        check(os.path.exists(output) and read_wave(output)[2] == EXPECTED, "copy of a held one: lacks the marks")
    finally:
        editor.close()


def utf8_labels(program, folder):
    """A UTF-8 label file with two labels on one start and a gap: every
    label is kept with a mark of its own, the moved lines are named on the
    standard error, and the program prints what the saved file holds."""
    recording = os.path.join(folder, "utf8.wav")
    make_recording(recording)
    labels = os.path.join(folder, "utf8.txt")
    with open(labels, "wb") as f:
        f.write("".join(line + "\n" for line in UTF8_LABEL_LINES).encode("utf-8"))
    result = run(program, recording, labels)
    check(result.returncode == 0, "UTF-8: ended with %d: %r" % (result.returncode, result.stderr))
    check(printed_marks(result.stdout) == UTF8_EXPECTED, "UTF-8: printed %r" % result.stdout)
    check(read_wave(recording)[2] == UTF8_EXPECTED, "UTF-8: the saved recording holds %r" % read_wave(recording)[2])
    told = result.stderr.decode("utf-8", "replace")
    check("1 行目" in told and "3 行目" in told, "UTF-8: the moved lines were not named: %r" % told)


def left_out_line(program, folder):
    """A label CP932 cannot hold, or a line that is no text in the encoding
    the file is read in, is left out: named on the standard error, nothing
    saved, a failure."""
    cases = [
        ("emoji", "0.25\t0.5\ta\n0.5\t1\tb\U0001F600\n".encode("utf-8")),
        # Read as CP932; the UTF-8 line's bytes would pass for other characters.
        ("mixed", "0.25\t0.5\t音声\n".encode("cp932") + "0.5\t1\t音声\n".encode("utf-8")),
        ("0x80", b"0.25\t0.5\ta\n0.5\t1\tb\x80\n"),
        ("0xA0", b"0.25\t0.5\ta\n0.5\t1\t\xa0\n"),
        ("0xFD", b"0.25\t0.5\ta\n0.5\t1\t\xfd\n"),
        ("lone lead byte", b"0.25\t0.5\ta\n0.5\t1\tb\x82\n"),
    ]
    for number, (name, text) in enumerate(cases):
        recording = os.path.join(folder, "take%d.wav" % number)
        make_recording(recording)
        with open(recording, "rb") as f:
            before = f.read()
        labels = os.path.join(folder, "take%d.txt" % number)
        with open(labels, "wb") as f:
            f.write(text)
        result = run(program, recording, labels)
        check(result.returncode != 0, "left out, %s: ended with 0" % name)
        check(result.stdout == b"", "left out, %s: printed %r" % (name, result.stdout))
        check("2 行目" in result.stderr.decode("utf-8", "replace"),
              "left out, %s: line 2 not named: %r" % (name, result.stderr))
        with open(recording, "rb") as f:
            check(f.read() == before, "left out, %s: the recording changed" % name)


def unusable_tmpdir(program, folder):
    """A 44.1 kHz stereo recording needs a working copy, and TMPDIR names a
    file: the program says that the copy could not be made and why, not that
    the recording is not mono nor that the label file was not imported, and
    saves nothing."""
    import wave
    recording = os.path.join(folder, "stereo.wav")
    with wave.open(recording, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(bytes(range(256)) * 400)
    with open(recording, "rb") as f:
        before = f.read()
    labels = os.path.join(folder, "stereo.txt")
    write_labels(labels, LABEL_LINES)
    not_a_folder = os.path.join(folder, "plain")
    with open(not_a_folder, "w") as f:
        f.write("a file")
    result = subprocess.run([program, recording, labels], capture_output=True, timeout=120,
                            env=dict(os.environ, TMPDIR=not_a_folder))
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "unusable TMPDIR: ended with %d" % result.returncode)
    check("作業用コピーを作成できない" in said and not_a_folder in said,
          "unusable TMPDIR: did not say the working copy could not be made: %r" % said)
    check("モノラルではありません" not in said and "not imported" not in said,
          "unusable TMPDIR: named another cause: %r" % said)
    with open(recording, "rb") as f:
        check(f.read() == before, "unusable TMPDIR: the recording changed")


def no_caches(program, folder):
    """Nothing is drawn, so nothing is cached: a run, on a recording read as
    it is or through a working copy, leaves no file in the cache folders."""
    for channels, rate in ((1, RATE), (2, 44100)):
        name = "%d ch %d Hz" % (channels, rate)
        temporary = tempfile.mkdtemp(prefix="tmpdir_", dir=folder)
        recording = os.path.join(folder, "take%d.wav" % channels)
        if channels == 1:
            make_recording(recording)
        else:
            make_stereo(recording, rate)
        labels = os.path.join(folder, "take%d.txt" % channels)
        write_labels(labels, LABEL_LINES)
        result = subprocess.run([program, recording, labels], capture_output=True, timeout=120,
                                env=dict(os.environ, XDG_RUNTIME_DIR=RUNTIME, TMPDIR=temporary))
        check(result.returncode == 0, "no caches, %s: ended with %d: %r" % (name, result.returncode, result.stderr))
        check([label for _, label in read_wave(recording)[2]] == [label for _, label in EXPECTED],
              "no caches, %s: the marks were not saved" % name)
        cached = [os.path.join(root, f) for root, _, files in os.walk(temporary) for f in files
                  if any(kind in f for kind in (".wvc", ".svc"))]
        check(not cached, "no caches, %s: left %r" % (name, cached))


def with_end_bytes(path, stray, covered):
    """Adds the bytes `stray` after the recording's last chunk, inside the
    RIFF size when `covered`, else after the RIFF chunk."""
    with open(path, "rb") as f:
        data = f.read()
    riff = len(data) - 8 + (len(stray) if covered else 0)
    with open(path, "wb") as f:
        f.write(data[:4] + struct.pack("<I", riff) + data[8:] + stray)


def make_stereo(path, rate):
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(range(256)) * (rate // 16))


def stray_end_bytes(program, folder):
    """Bytes after the last chunk, inside the RIFF chunk (a chunk header cut
    short) or after it: the recording opens at any rate and channel count,
    the save keeps every mark where a reader finds it, and says nothing."""
    cases = [(stray, covered, channels, rate)
             for stray in (b"L", b"LIS", b"LIST", b"\0" * 7)
             for covered in (True, False)
             for channels, rate in ((1, RATE), (2, 44100), (2, 48000))]
    for stray, covered, channels, rate in cases:
        name = "%r %s, %d ch %d Hz" % (stray, "inside" if covered else "after", channels, rate)
        recording = os.path.join(folder, "stray.wav")
        if channels == 1:
            make_recording(recording)
        else:
            make_stereo(recording, rate)
        with_end_bytes(recording, stray, covered)
        labels = os.path.join(folder, "stray.txt")
        write_labels(labels, LABEL_LINES)
        result = run(program, recording, labels)
        said = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 0, "stray bytes %s: ended with %d: %r" % (name, result.returncode, said))
        marks = read_wave(recording)[2]
        labels_saved = [label for _, label in marks]
        check(labels_saved == [label for _, label in EXPECTED],
              "stray bytes %s: the saved recording holds %r" % (name, marks))
        side = os.path.join(folder, "stray.lab")
        if os.path.exists(side):
            with open(side, "rb") as f:
                check(len(f.read().splitlines()) == len(EXPECTED),
                      "stray bytes %s: the side label file lost its lines" % name)
        for leftover in os.listdir(folder):
            os.remove(os.path.join(folder, leftover))


FNV_OFFSET = 14695981039346656037


def fnv1a(data, digest=FNV_OFFSET):
    for byte in data:
        digest = ((digest ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return digest


def find_samples(data):
    """Where the body of the first data chunk starts, and its declared size."""
    at = 12
    while at + 8 <= len(data):
        code, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if code == b"data":
            return at + 8, size
        at += 8 + size + size % 2
    raise ValueError("no data chunk")


def sample_fingerprint(data, start, size):
    """The fingerprint a journal records of the samples: their length, then
    16 blocks of 4096 bytes spread over them (all of them when shorter)."""
    digest = fnv1a(struct.pack("<Q", size))
    block = 4096
    if size <= 16 * block:
        return max(fnv1a(data[start:start + size], digest), 1)
    for i in range(16):
        at = start + (size - block) * i // 15
        digest = fnv1a(data[at:at + block], digest)
    return max(digest, 1)


def make_journal(recording, old_length, new_length, runs):
    """A journal of the current layout for the recording as it is now, with
    `runs` of (offset, old bytes, new bytes)."""
    with open(recording, "rb") as f:
        data = f.read()
    info = os.stat(recording)
    name = os.path.basename(recording).encode()
    start, size = find_samples(data)
    head = struct.pack("<Q", len(name)) + name + struct.pack(
        "<QQQQqqQQQQ", info.st_dev, info.st_ino, old_length, new_length, -1, 1700000000 * 10**9, start, size,
        sample_fingerprint(data, start, size), len(runs))
    before_hash = FNV_OFFSET
    for offset, before, after in runs:
        head += struct.pack("<QQ", offset, len(after))
        before_hash = fnv1a(before, before_hash)
    head += struct.pack("<Q", before_hash)
    body = b"".join(before + after for _, before, after in runs)
    total = 8 + 8 + len(head) + 8 + len(body) + 8 + 8
    journal = b"VADJRNL3" + struct.pack("<Q", total) + head
    journal += struct.pack("<Q", fnv1a(journal))
    journal += body
    return journal + struct.pack("<Q", fnv1a(b"".join(after for _, _, after in runs))) + b"VADJEND3"


def stale_journal(program, folder):
    """The journal of a save cut short stays beside a recording that is since
    another file (restored from a backup, or a new one on the old inode)
    whose rollback would cut its samples: the recording is not rolled back
    into, the journal is set aside, and the standard error names both; the
    run goes on. Where every name to set it aside under is taken, it stays,
    and the recording is still read and saved to another file."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    with open(recording, "rb") as f:
        before = f.read()
    journal_path = os.path.join(folder, ".take.wav.vadjournal")
    with open(journal_path, "wb") as f:
        f.write(make_journal(recording, 64, len(before), [(0, before[:12], before[:12])]))
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    result = run(program, recording, labels)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "stale journal: ended with %d: %r" % (result.returncode, said))
    check(recording in said and journal_path in said, "stale journal: did not name the file and journal: %r" % said)
    # Its rollback would cut the samples: it never fits this file.
    check("will never be applied" in said, "stale journal: did not say what becomes of it: %r" % said)
    check(not os.path.exists(journal_path), "stale journal: the journal stayed under its name")
    aside = [n for n in os.listdir(folder) if n.startswith(".take.wav.vadjournal.aside")]
    check(len(aside) == 1, "stale journal: set aside as %r" % aside)
    check(len(read_wave(recording)[1]) == len(read_wave_bytes(before)),
          "stale journal: the recording was cut to the journal's length")
    check(read_wave(recording)[2] == EXPECTED, "stale journal: the saved recording holds %r" % read_wave(recording)[2])

    # Every name to set it aside under taken: it stays, the recording is read.
    for leftover in aside:
        os.remove(os.path.join(folder, leftover))
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    with open(recording, "rb") as f:
        before = f.read()
    with open(journal_path, "wb") as f:
        f.write(make_journal(recording, 64, len(before), [(0, before[:12], before[:12])]))
    for i in range(100):
        with open(journal_path + ".aside" + ("" if i == 0 else "-%d" % i), "wb") as f:
            f.write(b"taken")
    output = os.path.join(folder, "out.wav")
    result = run(program, recording, labels, output)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "journal kept: ended with %d: %r" % (result.returncode, said))
    check(journal_path in said, "journal kept: not told: %r" % said)
    check("could not move it aside" in said, "journal kept: the step that failed not told: %r" % said)
    check(os.path.exists(journal_path), "journal kept: it went")
    check(read_wave(output)[2] == EXPECTED, "journal kept: the saved recording holds %r" % read_wave(output)[2])
    with open(recording, "rb") as f:
        check(f.read() == before, "journal kept: the recording changed")


def journal_of_a_label(folder, shown):
    """take.wav with one mark labelled `shown`, and its journal of a save
    that changed that label from "old" to "new": the recording's bytes and
    where the label lies in them."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    add_marks(recording, [(100, shown)])
    with open(recording, "rb") as f:
        data = f.read()
    at = data.rindex(shown.encode() + b"\0")
    with open(os.path.join(folder, ".take.wav.vadjournal"), "wb") as f:
        f.write(make_journal(recording, len(data), len(data), [(at, b"old", b"new")]))
    return recording, data, at


def kept_whole_at_open(program, folder):
    """A save whose journal is still there but whose every byte the file
    holds (it shows "new") had finished writing: it is kept, told once, and
    the journal goes."""
    recording, data, at = journal_of_a_label(folder, "new")
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    result = run(program, recording, labels, os.path.join(folder, "out.wav"))
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "kept whole: ended with %d: %r" % (result.returncode, said))
    check("the last save had been written whole; it is kept" in said, "kept whole: not told: %r" % said)
    check("rolled back" not in said, "kept whole: told as a rollback: %r" % said)
    with open(recording, "rb") as f:
        check(f.read() == data, "kept whole: the recording changed")
    check(not any(n.startswith(".take.wav.vadjournal") for n in os.listdir(folder)),
          "kept whole: the journal stayed: %r" % os.listdir(folder))


def rolled_back_at_open(program, folder):
    """A save cut short (its journal says the label was "old" before it and
    "new" after, and the file shows "nld", the first byte written) is rolled
    back at open and told on the standard error; the run then imports and
    saves as usual."""
    recording, data, at = journal_of_a_label(folder, "nld")
    rolled = data[:at] + b"old" + data[at + 3:]
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    result = run(program, recording, labels, os.path.join(folder, "out.wav"))
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "rolled back: ended with %d: %r" % (result.returncode, said))
    check("rolled back at open" in said, "rolled back: not told: %r" % said)
    with open(recording, "rb") as f:
        check(f.read() == rolled, "rolled back: the recording is not the one before the save")
    check(not any(n.startswith(".take.wav.vadjournal") for n in os.listdir(folder)),
          "rolled back: the journal stayed: %r" % os.listdir(folder))


def harmless_journals(program, folder):
    """The open removes the recording's own journal, which the file proves
    was never applied, and tells of a file at another journal's name that
    another user left, which it leaves alone. Neither changes what the run
    reads: it imports, saves and ends with 0, telling both."""
    if os.geteuid() != 0:
        return  # another user's file needs root to make
    recording = journal_of_a_label(folder, "old")[0]
    own = os.path.join(folder, ".take.wav.vadjournal")
    theirs = os.path.join(folder, ".other.wav.vadjournal")
    with open(theirs, "wb") as f:
        f.write(b"VADJRNL3 of another user")
    os.chown(theirs, OTHER_USER, OTHER_USER)
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    result = run(program, recording, labels)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "harmless journals: ended with %d: %r" % (result.returncode, said))
    check(theirs in said and "owned by uid %d" % OTHER_USER in said,
          "harmless journals: the other user's file was not told: %r" % said)
    check(not os.path.exists(own), "harmless journals: the recording's own journal stayed")
    with open(theirs, "rb") as f:
        check(f.read() == b"VADJRNL3 of another user", "harmless journals: the other user's file changed")
    check(read_wave(recording)[2] == EXPECTED, "harmless journals: the saved recording holds %r" % read_wave(recording)[2])


def owner_changed(program, folder):
    """OUTPUT is a colleague's recording the run may write: only its owner
    could replace it by a file just like it, so nothing is saved; the run
    says whose it is and why, in one line, ending with 1, and the file keeps
    its bytes, owner and mode."""
    if os.geteuid() != 0:
        return  # another user's file needs root to make
    os.chmod(folder, 0o777)
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    output = os.path.join(folder, "theirs.wav")
    make_recording(output)
    os.chown(output, 4242, 4242)
    os.chmod(output, 0o4666)
    with open(output, "rb") as f:
        before = f.read()
    result = run_as_other_user(program, folder, recording, labels, output)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "owner changed: ended with %d: %r" % (result.returncode, said))
    check("%s: not saved: owned by uid 4242, group gid 4242: only its owner or root can replace it with a file "
          "just like it; the file is unchanged: save under another name" % output in said,
          "owner changed: not told: %r" % said)
    with open(output, "rb") as f:
        check(f.read() == before, "owner changed: the file changed")
    info = os.stat(output)
    check((info.st_uid, info.st_gid, info.st_mode & 0o7777) == (4242, 4242, 0o4666),
          "owner changed: the file is %d:%d %o" % (info.st_uid, info.st_gid, info.st_mode & 0o7777))


def planted_link(program, folder):
    """OUTPUT is a link another user planted in a sticky folder everyone may
    write, to a third user's recording the run may write: the save does not
    follow it (as the kernel's link protection would not), says so in one
    line and ends with 1; the recording keeps every byte. The run's own link
    there leads the save to its own recording, told, and stays a link."""
    if os.geteuid() != 0:
        return  # other users' files need root to make
    os.chmod(folder, 0o755)
    team = os.path.join(folder, "team")
    shared = os.path.join(folder, "shared")
    os.makedirs(team)
    os.makedirs(shared)
    os.chmod(team, 0o777)
    os.chmod(shared, 0o1777)
    victim = os.path.join(team, "P.wav")
    make_recording(victim)
    os.chown(victim, 4242, 4242)
    os.chmod(victim, 0o666)
    with open(victim, "rb") as f:
        before = f.read()
    planted = os.path.join(shared, "out.wav")
    os.symlink(victim, planted)
    os.lchown(planted, 4243, 4243)
    recording = os.path.join(team, "S.wav")
    make_recording(recording)
    os.chown(recording, OTHER_USER, OTHER_USER)
    labels = os.path.join(team, "S.txt")
    write_labels(labels, LABEL_LINES)
    result = run_as_other_user(program, team, recording, labels, planted)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "planted link: ended with %d: %r" % (result.returncode, said))
    check("%s: not saved: %s is a link of uid 4243 in a folder others may write, which a save does not follow; "
          "nothing was written" % (planted, planted) in said, "planted link: not told: %r" % said)
    with open(victim, "rb") as f:
        check(f.read() == before, "planted link: the third user's recording changed")
    check(os.path.islink(planted), "planted link: the link is gone")
    own = os.path.join(shared, "mine.wav")
    target = os.path.join(team, "mine.wav")
    make_recording(target)
    os.chown(target, OTHER_USER, OTHER_USER)
    os.symlink(target, own)
    os.lchown(own, OTHER_USER, OTHER_USER)
    result = run_as_other_user(program, team, recording, labels, own)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "own link: ended with %d: %r" % (result.returncode, said))
    check("%s: saved to %s, which the link names" % (own, target) in said, "own link: not told: %r" % said)
    check(os.path.islink(own), "own link: the link is gone")
    check(read_wave(target)[2] == EXPECTED, "own link: the recording holds %r" % read_wave(target)[2])


def refuse_acls():
    """For a child about to run the program: every later ACL it sets fails
    as on a filesystem that takes none (a seccomp filter on fsetxattr,
    kept across exec). False where no such filter can be set."""
    if platform.machine() != "x86_64":
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int] + [ctypes.c_ulong] * 4
    audit_arch_x86_64, fsetxattr, enotsup = 0xC000003E, 190, 95
    allow, error = 0x7FFF0000, 0x00050000 | enotsup
    load, jump_if_equal, give = 0x20, 0x15, 0x06
    program = [(load, 0, 0, 4), (jump_if_equal, 1, 0, audit_arch_x86_64), (give, 0, 0, allow), (load, 0, 0, 0),
               (jump_if_equal, 0, 1, fsetxattr), (give, 0, 0, error), (give, 0, 0, allow)]
    filters = b"".join(struct.pack("HBBI", *line) for line in program)
    buffer = ctypes.create_string_buffer(filters)
    fprog = struct.pack("HxxxxxxQ", len(program), ctypes.addressof(buffer))
    no_new_privs, set_seccomp, mode_filter = 38, 22, 2
    fprog_buffer = ctypes.create_string_buffer(fprog)
    return (libc.prctl(no_new_privs, 1, 0, 0, 0) == 0 and
            libc.prctl(set_seccomp, mode_filter, ctypes.addressof(fprog_buffer), 0, 0) == 0)


def access_not_kept(program, folder):
    """OUTPUT is a colleague's recording that others may write and its group
    may not, where no ACL can be given: no file of the run's can take its
    place, so nothing is saved, the run says why and to save under another
    name, ending with 1; the file is as it was."""
    if os.geteuid() != 0:
        return  # another user's file needs root to make
    os.chmod(folder, 0o777)
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    output = os.path.join(folder, "theirs.wav")
    make_recording(output)
    os.chown(output, 4242, 4242)
    os.chmod(output, 0o606)
    with open(output, "rb") as f:
        before = f.read()
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chown(runtime, OTHER_USER, OTHER_USER)

    def become():
        os.setgroups([])
        os.setgid(OTHER_USER)
        os.setuid(OTHER_USER)
        if not refuse_acls():
            os._exit(77)

    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=folder, TMPDIR=folder)
    result = subprocess.run([program, recording, labels, output], capture_output=True, timeout=120, env=env,
                            preexec_fn=become)
    if result.returncode == 77:
        return  # no system call filter here
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "access not kept: ended with %d: %r" % (result.returncode, said))
    check("%s: not saved: owned by uid 4242, group gid 4242: only its owner or root can replace it with a file "
          "just like it; the file is unchanged: save under another name" % output in said,
          "access not kept: not told: %r" % said)
    with open(output, "rb") as f:
        check(f.read() == before, "access not kept: the file changed")
    info = os.stat(output)
    check((info.st_uid, info.st_gid, info.st_mode & 0o7777) == (4242, 4242, 0o606),
          "access not kept: the file is %d:%d %o" % (info.st_uid, info.st_gid, info.st_mode & 0o7777))
    check(not [name for name in os.listdir(folder) if name.startswith(".theirs.wav")],
          "access not kept: a part of the new file stayed")


def unreadable_journal(program, folder):
    """A journal beside the recording that the run cannot read (another
    user's, 0600): it stays as it is, the standard error names it and the
    step that failed, and the recording is read all the same and saved to
    OUTPUT. Saving in place is refused while it stays, saying how to save
    elsewhere, ending with 1; nothing is written."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    add_marks(recording, [(100, "old")])
    with open(recording, "rb") as f:
        before = f.read()
    journal_path = os.path.join(folder, ".take.wav.vadjournal")
    with open(journal_path, "wb") as f:
        f.write(b"VADJRNL3 of another user")
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    output = os.path.join(folder, "out.wav")
    if os.geteuid() == 0:
        os.chmod(journal_path, 0o600)
        os.chmod(folder, 0o777)
        os.chmod(recording, 0o666)
        os.chmod(labels, 0o644)
        runner = lambda *args: run_as_other_user(program, folder, *args)  # noqa: E731
    else:
        os.chmod(journal_path, 0)
        runner = lambda *args: run(program, *args)  # noqa: E731
    try:
        result = runner(recording, labels, output)
        said = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 0, "unreadable journal, OUTPUT: ended with %d: %r" % (result.returncode, said))
        check(journal_path in said and "could not read it" in said,
              "unreadable journal, OUTPUT: did not name the journal and the step: %r" % said)
        check(os.path.exists(output) and read_wave(output)[2] == EXPECTED,
              "unreadable journal, OUTPUT: the output lacks the marks")

        result = runner(recording, labels)
        said = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 1, "unreadable journal, in place: ended with %d: %r" % (result.returncode, said))
        check("saving in place is refused" in said and "OUTPUT" in said,
              "unreadable journal, in place: did not say why and how to go on: %r" % said)
        with open(recording, "rb") as f:
            check(f.read() == before, "unreadable journal: the recording changed")
        check(os.path.exists(journal_path), "unreadable journal: it went")
    finally:
        os.chmod(journal_path, 0o600)
    with open(journal_path, "rb") as f:
        check(f.read() == b"VADJRNL3 of another user", "unreadable journal: it changed")


def busy_recording(program, folder):
    """Another program holds the recording's lock (a reader may, as a save
    of ours does), or that of the journal it writes. The run does not open
    it, in place or to OUTPUT, says so (a lock as a lock), ends with 1 and
    writes nothing."""
    recording = os.path.join(folder, "take.wav")
    journal_path = os.path.join(folder, ".take.wav.vadjournal")
    labels = os.path.join(folder, "take.txt")
    output = os.path.join(folder, "out.wav")
    for held in ("recording", "journal"):
        make_recording(recording)
        add_marks(recording, [(100, "old")])
        write_labels(labels, LABEL_LINES)
        if held == "journal":
            with open(journal_path, "wb") as f:
                f.write(b"being written")
        fd = os.open(recording if held == "recording" else journal_path, os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_SH if held == "recording" else fcntl.LOCK_EX)
        try:
            before = folder_state(folder)
            for args in ((), (output,)):
                name = "%s held, %s" % (held, "to OUTPUT" if args else "in place")
                result = run(program, recording, labels, *args)
                said = result.stderr.decode("utf-8", "replace")
                check(result.returncode == 1, "%s: ended with %d: %r" % (name, result.returncode, said))
                why = "another program holds a lock on it" if held == "recording" else "another program is using its journal"
                check(why in said, "%s: did not say why: %r" % (name, said))
                check(folder_state(folder) == before, "%s: the folder changed" % name)
        finally:
            os.close(fd)
        for leftover in os.listdir(folder):
            os.remove(os.path.join(folder, leftover))


def left_out_at_open(program, folder):
    """Cue points past the last frame and labels without a cue point are
    left out at open: the standard error gives their counts, and the run
    goes on to import and save."""
    recording = os.path.join(folder, "take.wav")
    make_recording(recording)
    with open(recording, "rb") as f:
        data = f.read()
    end = RATE * SECONDS
    points = [(1, 100), (2, end + 1), (3, end + 5000), (1, end + 2)]
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", cue_id, 0, b"data", 0, 0, frame) for cue_id, frame in points)
    labels = [(1, "old"), (2, "past"), (7, "orphan"), (8, "orphan"), (9, "orphan")]
    adtl = b"adtl" + b"".join(chunk(b"labl", struct.pack("<I", cue_id) + text.encode("cp932") + b"\0")
                              for cue_id, text in labels)
    data += chunk(b"cue ", cue) + chunk(b"LIST", adtl)
    with open(recording, "wb") as f:
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])
    label_file = os.path.join(folder, "take.txt")
    write_labels(label_file, LABEL_LINES)
    result = run(program, recording, label_file)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "left out at open: ended with %d: %r" % (result.returncode, said))
    check("cue points past the last frame: 3, labels without a cue point: 3" in said,
          "left out at open: the counts were not told: %r" % said)
    check(read_wave(recording)[2] == EXPECTED, "left out at open: the saved recording holds %r" % read_wave(recording)[2])


def no_samples(program, folder):
    """A recording without a "data" chunk shows no mark past frame 0: the
    standard error counts those it does not show, says they stay in the
    file, and the run ends with 1, the recording and its folder untouched
    (no save writes such a file)."""
    recording = os.path.join(folder, "take.wav")
    points = [(1, 0), (2, 1000), (3, 8000), (4, 12000)]
    cue = struct.pack("<I", len(points)) + b"".join(
        struct.pack("<II4sIII", cue_id, 0, b"data", 0, 0, frame) for cue_id, frame in points)
    labels = [(1, "zero"), (2, "a"), (3, "b"), (9, "orphan")]
    adtl = b"adtl" + b"".join(chunk(b"labl", struct.pack("<I", cue_id) + text.encode("cp932") + b"\0")
                              for cue_id, text in labels)
    body = (b"WAVE" + chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)) + chunk(b"cue ", cue) +
            chunk(b"LIST", adtl))
    with open(recording, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    label_file = os.path.join(folder, "take.txt")
    write_labels(label_file, LABEL_LINES)
    before = folder_state(folder)
    result = run(program, recording, label_file)
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "no samples: ended with %d: %r" % (result.returncode, said))
    check("holds no samples, so these marks and labels of it are not shown (they stay in the file): cue points past "
          "frame 0: 3, labels without a cue point: 1" in said, "no samples: the counts were not told: %r" % said)
    check("マーク 3 個とラベル 3 個を表示していません" in said, "no samples: the box did not count them: %r" % said)
    check("past the last frame" not in said, "no samples: told as marks past the end: %r" % said)
    check(folder_state(folder) == before, "no samples: the folder changed")


PAST_END = "音声データがファイルの終わりを越えています"


def lying_data_size(program, folder):
    """A recording at a rate that needs a working copy whose data size has
    its top bit set (2 GiB and more) is read as the 96 kB it holds: the run
    says the data passes the end and writes no file larger than a working
    copy of those samples (a larger one would end the run on SIGXFSZ)."""
    import resource
    rate, frames = 16256, 48000
    samples = b"".join(struct.pack("<h", (i % 200) * 100 - 10000) for i in range(frames))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + chunk(b"fmt ", fmt) + b"data" + struct.pack("<I", 0x80000000 + len(samples)) + samples
    recording = os.path.join(folder, "lying.wav")
    with open(recording, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    labels = os.path.join(folder, "lying.txt")
    write_labels(labels, LABEL_LINES)
    temporary = tempfile.mkdtemp(prefix="tmpdir_", dir=folder)
    copy_bytes = 44 + 2 * 47244

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (2 * copy_bytes, 2 * copy_bytes))

    result = subprocess.run([program, recording, labels, os.path.join(folder, "out.wav")], capture_output=True,
                            timeout=120, preexec_fn=limit_file_size,
                            env=dict(os.environ, XDG_RUNTIME_DIR=RUNTIME, TMPDIR=temporary))
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 1, "lying data size: ended with %d: %r" % (result.returncode, said))
    check(PAST_END in said, "lying data size: did not say the data passes the end: %r" % said)
    left = [os.path.join(root, f) for root, _, files in os.walk(temporary) for f in files]
    check(not left, "lying data size: left %r" % left)


def zero_format_fields(program, folder):
    """A recording whose "fmt " chunk gives 0 for its rate, sample size or
    block align is told field by field, never as marks past its end, and
    the run ends without touching it."""
    recording = os.path.join(folder, "take.wav")
    labels = os.path.join(folder, "take.txt")
    write_labels(labels, LABEL_LINES)
    fmt_body = 20  # "RIFF" size "WAVE" "fmt " size
    fields = [("rate", 4, 4, "サンプリング周波数が 0 です"), ("bits", 14, 2, "量子化ビット数が 0 です"),
              ("block align", 12, 2, "ブロックサイズ (1フレームのバイト数) が 0 です")]
    for name, offset, width, told in fields:
        make_recording(recording)
        add_marks(recording, [(100, "old"), (40000, "late")])
        with open(recording, "r+b") as f:
            f.seek(fmt_body + offset)
            f.write(b"\0" * width)
        before = folder_state(folder)
        result = run(program, recording, labels)
        said = result.stderr.decode("utf-8", "replace")
        check(result.returncode == 1, "%s 0: ended with %d: %r" % (name, result.returncode, said))
        check(said.count("fmt チャンクの") == 1 and told in said, "%s 0: the field was not told once: %r" % (name, said))
        check("past the last frame" not in said and "録音の終わりより後" not in said,
              "%s 0: told as marks past the end: %r" % (name, said))
        check(folder_state(folder) == before, "%s 0: the folder changed" % name)


def killed_run_leftovers(program, folder):
    """A working copy a killed run left in its instance folder goes at the
    next start; the folder of a live instance and every other name stay.
    One of another user is never removed: it is set aside whole, out of the
    way of the run's own folders."""
    temporary = tempfile.mkdtemp(prefix="tmpdir_", dir=folder)
    private = os.path.join(temporary, "VAD-%d" % os.geteuid())
    os.mkdir(private, 0o700)
    converted = os.path.join(private, "VADConvert")
    os.mkdir(converted, 0o700)
    killed = os.path.join(converted, "%d-aB3dE9" % 999999)
    live = os.path.join(converted, "%d-Zz9yX8" % os.getpid())
    theirs = os.path.join(converted, "%d-th3irs" % 999998)
    other = os.path.join(converted, "notes")
    for place in (killed, live, theirs, other):
        os.mkdir(place, 0o700)
        with open(os.path.join(place, "!take.wav"), "wb") as f:
            f.write(b"\0" * 4096)
    with open(os.path.join(killed, ".!take.wav~x1.part"), "wb") as f:
        f.write(b"\0" * 4096)
    others_user = os.geteuid() == 0
    if others_user:
        os.chown(theirs, OTHER_USER, OTHER_USER)
    holder = os.open(live, os.O_RDONLY)
    try:
        fcntl.flock(holder, fcntl.LOCK_SH)
        recording = os.path.join(folder, "take.wav")
        make_recording(recording)
        labels = os.path.join(folder, "take.txt")
        write_labels(labels, LABEL_LINES)
        result = subprocess.run([program, recording, labels], capture_output=True, timeout=120,
                                env=dict(os.environ, XDG_RUNTIME_DIR=RUNTIME, TMPDIR=temporary))
        check(result.returncode == 0, "leftovers: ended with %d: %r" % (result.returncode, result.stderr))
        check(not os.path.exists(killed), "leftovers: the killed run's working copy stayed")
        check(os.path.exists(os.path.join(live, "!take.wav")), "leftovers: a live instance's copy was removed")
        check(os.path.exists(os.path.join(other, "!take.wav")), "leftovers: a folder of another name was removed")
        if others_user:
            check(not os.path.exists(theirs), "leftovers: another user's folder stayed among the run's own")
            aside = [os.path.join(private, name, kept) for name in os.listdir(private) if name.startswith("set-aside-")
                     for kept in os.listdir(os.path.join(private, name))]
            check(len(aside) == 1 and aside[0].endswith("-" + os.path.basename(theirs))
                  and os.stat(aside[0]).st_uid == OTHER_USER
                  and os.path.getsize(os.path.join(aside[0], "!take.wav")) == 4096,
                  "leftovers: another user's folder was not kept whole: %r" % aside)
    finally:
        os.close(holder)


def taken_tmpdir(program, folder):
    """Another user made the usual temporary folder first: a recording that
    needs a working copy is saved all the same, through a new private folder
    of the user's own beside it (not the small runtime folder, private as it
    is), nothing goes into the taken folder, and one line says why and
    where."""
    if os.geteuid() != 0:
        return
    temporary = os.path.join(folder, "tmp")
    taken = os.path.join(temporary, "VAD-%d" % os.geteuid())
    os.makedirs(taken)
    os.chown(taken, OTHER_USER, OTHER_USER)
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    recording = os.path.join(folder, "stereo.wav")
    make_stereo(recording, 44100)
    labels = os.path.join(folder, "stereo.txt")
    write_labels(labels, LABEL_LINES)
    result = subprocess.run([program, recording, labels], capture_output=True, timeout=120,
                            env=dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=temporary))
    said = result.stderr.decode("utf-8", "replace")
    check(result.returncode == 0, "taken TMPDIR: ended with %d: %r" % (result.returncode, said))
    check([label for _, label in read_wave(recording)[2]] == [label for _, label in EXPECTED],
          "taken TMPDIR: the marks were not saved")
    told = re.compile(r"vad_marks: the temporary folder %s belongs to another user \(uid %d\); using %s-\w{6}/ instead$"
                      % (re.escape(taken), OTHER_USER, re.escape(taken)))
    lines = [line for line in said.splitlines() if "temporary folder" in line]
    check(len(lines) == 1 and told.match(lines[0]), "taken TMPDIR: said %r" % said)
    check(os.listdir(taken) == [], "taken TMPDIR: wrote into the taken folder: %r" % os.listdir(taken))
    stand_in = re.compile(r"VAD-%d-\w{6}$" % os.geteuid())
    left = [name for name in os.listdir(temporary) if stand_in.match(name)]
    check(left == [], "taken TMPDIR: the run left its folder: %r" % left)

    # What a killed run left in its own folder goes at the next start; runs
    # that end leave nothing.
    dead = os.path.join(temporary, "VAD-%d-dEaD01" % os.geteuid())
    os.makedirs(os.path.join(dead, "VADConvert", "1-abcdef"))
    with open(os.path.join(dead, "VADConvert", "1-abcdef", "!stereo.wav"), "wb") as f:
        f.write(b"copy")
    for _ in range(5):
        result = subprocess.run([program, recording, labels], capture_output=True, timeout=120,
                                env=dict(os.environ, XDG_RUNTIME_DIR=runtime, TMPDIR=temporary))
        check(result.returncode == 0, "taken TMPDIR, again: ended with %d" % result.returncode)
    left = [name for name in os.listdir(temporary) if stand_in.match(name)]
    check(left == [], "taken TMPDIR: runs left folders: %r" % left)


def read_wave_bytes(data):
    """The samples of a recording given as bytes."""
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        f.write(data)
        f.flush()
        return read_wave(f.name)[1]


def main(program):
    for case in (in_place, to_another_file, own_label_file, access_not_kept, foreign_side_label_file, unreadable_labels, utf8_labels,
                 left_out_line,
                 refused_outputs, one_writer, unusable_tmpdir, stray_end_bytes, stale_journal, kept_whole_at_open,
                 rolled_back_at_open, no_caches, left_out_at_open, no_samples, unreadable_journal, busy_recording,
                 lying_data_size, zero_format_fields, killed_run_leftovers, harmless_journals, owner_changed, planted_link,
                 taken_tmpdir):
        with tempfile.TemporaryDirectory() as folder:
            case(program, folder)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    try:
        sys.exit(main(os.path.abspath(sys.argv[1])))
    finally:
        shutil.rmtree(RUNTIME, ignore_errors=True)
