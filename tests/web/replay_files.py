"""Replay folders for the replay page test: recorded by `replay record`, then changed by hand where a
recorder never would (damaged, hostile, dead, 100,000 folders), each folder given an age so that the
order of the list is known."""

import json
import os
import shutil
import struct
import subprocess
import time

from checks import Failure, expect

BIG_LISTING_REPLAYS = 100_000

HOSTILE_NAME = "<img src=x onerror=alert(1)>"
HOSTILE_STORED_NAME = "<img_src=x_onerror=alert(1)>"
HOSTILE_FRIENDLY = "<script>alert(2)</script><b>bold</b>\x1b[31m\nline\u202eevil"
QUOTE_NAME = "it's"
CONTROL_NAME = "ctl\x1bname"
ENCODED_NAME = "%2e%2e"


def archive_string(text):
    """The archive string byte form: 8-bit text when every unit is below 128, else UTF-16LE."""
    if all(ord(c) < 128 for c in text):
        data = text.encode("ascii") + b"\0"
        return struct.pack("<i", len(data)) + data
    data = text.encode("utf-16-le") + b"\0\0"
    return struct.pack("<i", -(len(data) // 2)) + data


def json_text(members):
    """Indented JSON as the project writes it: one tab per member, no line break after the brace."""
    lines = ["\t" + json.dumps(name) + ": " + json.dumps(value, ensure_ascii=False) for name, value in members]
    return "{\n" + ",\n".join(lines) + "\n}"


def info_bytes(length_ms, friendly, offset, network_version=0, changelist=0):
    return archive_string(json_text([("LengthInMS", length_ms), ("NetworkVersion", network_version),
                                     ("Changelist", changelist), ("FriendlyName", friendly),
                                     ("DemoFileLastOffset", offset)]))


class Recorder:
    def __init__(self, replay, saved):
        self.replay = replay
        self.saved = saved

    def run(self, *args, check=True):
        completed = subprocess.run([self.replay, "--saved-dir", self.saved, *args], capture_output=True, text=True,
                                   timeout=120)
        if check and completed.returncode != 0:
            raise Failure("replay " + " ".join(args) + " exited with " + str(completed.returncode) + ": " +
                          completed.stderr)
        return completed

    def record(self, name, *options):
        self.run("record", name, "-q", *options)

    def start_live(self, name, duration_ms, *options):
        return subprocess.Popen([self.replay, "--saved-dir", self.saved, "record", name, "--realtime", "-q",
                                 "--duration", str(duration_ms), *options])

    def info(self, name):
        return json.loads(self.run("--json", "info", name, check=False).stdout)

    def folder(self, name):
        return os.path.join(self.saved, "Demos", name)

    def info_path(self, name):
        return os.path.join(self.folder(name), name + ".replayinfo")


def copy_replay(source_folder, source_name, target_folder, target_name):
    """Copies a replay folder under another name, its files renamed after it."""
    os.makedirs(target_folder)
    for entry in os.listdir(source_folder):
        source = os.path.join(source_folder, entry)
        renamed = target_name + entry[len(source_name):] if entry.startswith(source_name + ".") else entry
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target_folder, renamed))
        else:
            shutil.copy(source, os.path.join(target_folder, renamed))


def set_age(path, seconds, recursive=False):
    stamp = time.time() - seconds
    if recursive:
        for root, folders, files in os.walk(path):
            for entry in folders + files:
                os.utime(os.path.join(root, entry), (stamp, stamp))
    os.utime(path, (stamp, stamp))


def make_plain_replays(recorder):
    """Finished, kept, damaged and dead replays, each folder given an age so that the order is known.
    Answers the names by age, newest first."""
    recorder.record("cup-final", "--friendly-name", "Cup final", "--network-version", "3", "--duration", "10000")
    recorder.record("evening", "--friendly-name", "Evening match", "--duration", "6000", "--checkpoint-every", "1500")
    recorder.record("kept-one", "--friendly-name", "Kept for the season", "--duration", "4000")
    recorder.run("keep", "kept-one")
    recorder.record("broken-info", "--duration", "3000")
    with open(recorder.info_path("broken-info"), "r+b") as info:
        info.truncate(10)
    recorder.record("dead-match", "--friendly-name", "Server crashed", "--duration", "5000")
    os.remove(os.path.join(recorder.folder("dead-match"), "dead-match.final"))
    ages = [("cup-final", 300), ("evening", 400), ("kept-one", 500), ("broken-info", 600), ("dead-match", 700)]
    for name, age in ages:
        set_age(recorder.folder(name), age, recursive=True)
    return [name for name, _ in ages]


def make_hostile_replays(recorder):
    """Names and contents that must not run or break the page. Answers them by age, newest first."""
    recorder.record(HOSTILE_STORED_NAME, "--friendly-name", HOSTILE_FRIENDLY, "--duration", "3000")
    recorder.record(QUOTE_NAME, "--friendly-name", "Quote's match", "--duration", "3000")
    recorder.record(CONTROL_NAME, "--duration", "3000")
    copy_replay(recorder.folder("cup-final"), "cup-final", recorder.folder(HOSTILE_NAME), HOSTILE_NAME)
    copy_replay(recorder.folder("cup-final"), "cup-final", recorder.folder(ENCODED_NAME), ENCODED_NAME)
    recorder.record("not-json", "--duration", "2000")
    with open(recorder.info_path("not-json"), "wb") as info:
        info.write(archive_string("not a JSON object"))
    recorder.record("huge-numbers", "--duration", "2000")
    with open(recorder.info_path("huge-numbers"), "wb") as info:
        info.write(info_bytes(-5, "Huge numbers", 2147483647, 4294967295, 4294967295))
    recorder.record("oversized-info", "--duration", "2000")
    with open(recorder.info_path("oversized-info"), "wb") as info:
        info.write(info_bytes(2000, "x" * (1024 * 1024), 0))
    recorder.record("mebibyte-info", "--duration", "2000")
    with open(recorder.info_path("mebibyte-info"), "wb") as info:
        friendly = "<b>" + "y" * (1024 * 1024 - 300) + "</b>"
        data = info_bytes(2000, friendly, 0)
        expect(len(data) <= 1024 * 1024, "the 1 MiB info file is larger than the reader reads")
        info.write(data)
    recorder.record("nested-info", "--duration", "2000")
    with open(recorder.info_path("nested-info"), "wb") as info:
        depth = (1024 * 1024 - 100) // 2
        info.write(archive_string('{"FriendlyName": ' + "[" * depth + "]" * depth + "}"))
    os.makedirs(recorder.folder("empty-folder"))
    ages = [(HOSTILE_STORED_NAME, 800), (QUOTE_NAME, 810), (CONTROL_NAME, 820), (HOSTILE_NAME, 830),
            (ENCODED_NAME, 840), ("not-json", 850), ("huge-numbers", 860), ("oversized-info", 870),
            ("mebibyte-info", 880), ("nested-info", 885), ("empty-folder", 890)]
    for name, age in ages:
        set_age(recorder.folder(name), age, recursive=True)
    return [name for name, _ in ages]


def make_big_listing(saved, source_folder):
    """A replay folder of 100,000 folders without info files and one real replay, the newest."""
    demos = os.path.join(saved, "Demos")
    os.makedirs(demos)
    for number in range(BIG_LISTING_REPLAYS):
        path = os.path.join(demos, "r%06d" % number)
        os.mkdir(path)
    set_age(demos, 60, recursive=True)
    copy_replay(source_folder, "cup-final", os.path.join(demos, "real-one"), "real-one")
