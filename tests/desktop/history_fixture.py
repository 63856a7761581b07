"""A data folder prepared before the program starts: settings past the first run, a signed-in
device, and history rows of every kind written straight into history.sqlite, with kept recordings
as WAV files beside them."""

import math
import os
import sqlite3
import struct
import subprocess
import time
import urllib.request
import wave

from harness import MURMELOCTL, write_settings

DAY_MS = 86400000


def now_ms():
    return int(time.time() * 1000)


def prepare_folder(data_dir, **settings):
    """Settings that open the application shell at once, and the history schema of the program."""
    os.makedirs(data_dir, exist_ok=True)
    defaults = dict(ui_language="en", terms_accepted="1.0", onboarded=True)
    defaults.update(settings)
    write_settings(data_dir, **defaults)
    # Any command that opens the data folder creates and upgrades the database.
    subprocess.run([MURMELOCTL, "--data-dir", data_dir, "history"], check=True,
                   capture_output=True, timeout=60)


def add_rows(data_dir, rows):
    """Inserts `rows` (dicts of history columns) in order; returns their ids."""
    columns = ("created", "kind", "text", "raw", "app", "category", "seconds", "summary", "liked",
               "grp", "audio", "failed")
    defaults = dict(kind="dictation", text="", raw="", app="", category="", seconds=3.0,
                    summary="", liked=0, grp="", audio=0, failed=0)
    ids = []
    with sqlite3.connect(os.path.join(data_dir, "history.sqlite")) as db:
        for row in rows:
            values = dict(defaults, **row)
            cursor = db.execute(
                "INSERT INTO history(%s) VALUES (%s)" % (",".join(columns), ",".join("?" * len(columns))),
                [values[c] for c in columns])
            ids.append(cursor.lastrowid)
    return ids


def write_recording(data_dir, entry_id, seconds, pitch=440.0):
    """A kept recording of a quiet tone for history row `entry_id`."""
    folder = os.path.join(data_dir, "recordings")
    os.makedirs(folder, exist_ok=True)
    rate = 16000
    frames = b"".join(struct.pack("<h", int(3000 * math.sin(2 * math.pi * pitch * i / rate)))
                      for i in range(int(seconds * rate)))
    with wave.open(os.path.join(folder, "%d.wav" % entry_id), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(frames)


def sign_in(service):
    """Signs this desktop's keyring in at the local service, as the program's own sign-in would."""
    env = dict(os.environ, MURMELO_SERVICE_URL=service.url, MURMELO_STT_URL=service.stt_url)
    process = subprocess.Popen([MURMELOCTL, "login", "--no-browser"], env=env, text=True,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = process.stdout.readline()
    if not line.startswith("Sign in at: "):
        process.kill()
        raise AssertionError("murmeloctl login printed " + line + process.stderr.read())
    urllib.request.urlopen(line.split(": ", 1)[1].strip(), timeout=60).read()
    out, err = process.communicate(timeout=60)
    if process.returncode != 0:
        raise AssertionError("murmeloctl login failed: " + out + err)


def sign_out(service):
    env = dict(os.environ, MURMELO_SERVICE_URL=service.url, MURMELO_STT_URL=service.stt_url)
    subprocess.run([MURMELOCTL, "logout"], env=env, capture_output=True, timeout=60)
