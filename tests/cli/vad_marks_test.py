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
from blackbox_test import RATE, add_marks, make_recording, read_wave  # noqa: E402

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


def main(program):
    for case in (in_place, to_another_file, unreadable_labels, unusable_tmpdir):
        with tempfile.TemporaryDirectory() as folder:
            case(program, folder)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1])))
