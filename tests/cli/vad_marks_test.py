#!/usr/bin/env python3
"""vad_marks, the document without windows: it imports a label file into a
recording, saves it and prints the marks; the saved file is read back by the
black-box test's independent reader.

    vad_marks_test.py <vad_marks>
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from blackbox_test import (RATE, UTF8_EXPECTED, UTF8_LABEL_LINES, add_marks, make_recording,  # noqa: E402
                           read_wave)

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


def run(program, *args):
    return subprocess.run([program, *args], capture_output=True, timeout=120)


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
    """A label CP932 cannot hold is left out: named on the standard error,
    nothing saved, a failure."""
    recording = os.path.join(folder, "emoji.wav")
    make_recording(recording)
    with open(recording, "rb") as f:
        before = f.read()
    labels = os.path.join(folder, "emoji.txt")
    with open(labels, "wb") as f:
        f.write("0.25\t0.5\ta\n0.5\t1\tb\U0001F600\n".encode("utf-8"))
    result = run(program, recording, labels)
    check(result.returncode != 0, "left out: ended with 0")
    check(result.stdout == b"", "left out: printed %r" % result.stdout)
    check("2 行目" in result.stderr.decode("utf-8", "replace"), "left out: line 2 not named: %r" % result.stderr)
    with open(recording, "rb") as f:
        check(f.read() == before, "left out: the recording changed")


def main(program):
    for case in (in_place, to_another_file, unreadable_labels, utf8_labels, left_out_line):
        with tempfile.TemporaryDirectory() as folder:
            case(program, folder)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1])))
