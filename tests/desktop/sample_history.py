"""A history that looks like a few weeks of use: dictations in several apps, a failed recording,
liked and grouped rows, transforms, meetings with and without a summary, dictionary entries,
snippets and a scratchpad. For the content pages' tests and screenshots."""

import os
import subprocess

from harness import MURMELOCTL
from history_fixture import DAY_MS, add_rows, now_ms, write_recording

SUMMARY = """## Launch plan for the spring release

**Decision:** ship the beta to all teams on **Monday**.

- Maria prepares the release notes
- Jonas checks the translations
* Everyone tests the installer on their own computer

Open question: do we keep the old shortcut as the default?"""


def sample_history(data_dir):
    now = now_ms()
    minute = 60000
    rows = [
        dict(created=now - 5 * minute, text="Thanks for the quick reply, I'll send the contract tomorrow morning.",
             raw="thanks for the quick reply um I'll send the contract tomorrow morning", app="Thunderbird",
             category="email", seconds=6.2, audio=1, liked=1, grp="Clients"),
        dict(created=now - 20 * minute, text="Remind me to book the train tickets for Friday.",
             raw="Remind me to book the train tickets for Friday.", app="Firefox", category="personal",
             seconds=3.1, audio=1),
        dict(created=now - 42 * minute, failed=1, audio=1, seconds=8.0, app="Slack", category="work"),
        dict(created=now - 70 * minute, kind="transform", text="Could you please review the draft by Thursday?",
             raw="make it more polite", app="Thunderbird", category="email", seconds=2.0),
        dict(created=now - 2 * 60 * minute, kind="meeting",
             text="Speaker 1: Good morning everyone, let's start with the launch plan. Speaker 2: The beta is ready.",
             summary=SUMMARY, seconds=1860, app="Zoom"),
        dict(created=now - DAY_MS, kind="meeting",
             text="Speaker 1: Quick sync about the budget for the next quarter and the hiring plan.",
             seconds=640, app="Zoom"),
        dict(created=now - DAY_MS - 30 * minute,
             text="Write a function that parses the settings file and returns the defaults for missing keys.",
             raw="write a function that parses the settings file and returns the defaults for missing keys",
             app="Code", category="ai", seconds=5.5, grp="Murmelo"),
        dict(created=now - DAY_MS - 90 * minute, text="Meeting notes: the design review moved to Wednesday.",
             app="Obsidian", category="documents", seconds=3.9, grp="Murmelo"),
        dict(created=now - 3 * DAY_MS, text="Happy birthday! Hope you have a wonderful day 🎉",
             app="Signal", category="personal", seconds=2.7, liked=1),
        dict(created=now - 9 * DAY_MS, text="Please find the invoice for November attached.",
             app="Thunderbird", category="email", seconds=3.0),
    ]
    # A few weeks of earlier dictations for the heat map and the counters.
    for day in range(12, 120, 3):
        rows.append(dict(created=now - day * DAY_MS, text="Earlier note number %d about the project." % day,
                         app="Slack", category="work", seconds=4.0 + day % 5))
    ids = add_rows(data_dir, rows)
    for entry_id in ids[:3]:
        write_recording(data_dir, entry_id, 2.0)
    for phrase, replacement in [("Quorvane", ""), ("murmelo", "Murmelo"), ("k8s", "Kubernetes")]:
        subprocess.run([MURMELOCTL, "--data-dir", data_dir, "add-entry", "dictionary", phrase]
                       + ([replacement] if replacement else []), check=True, capture_output=True)
    for phrase, replacement in [
            ("my email", "maria.petrova@example.com"),
            ("intro email", "Hi, would love to find some time next week to show you what we have been "
                            "building. Would Tuesday or Wednesday afternoon work for a short call?")]:
        subprocess.run([MURMELOCTL, "--data-dir", data_dir, "add-entry", "snippets", phrase, replacement],
                       check=True, capture_output=True)
    with open(os.path.join(data_dir, "scratchpad.md"), "w") as f:
        f.write("Ideas for the weekend\n- fix the bike\n- call grandma\n")
    return {"summarized_meeting": ids[4], "meeting": ids[5], "failed": ids[2]}
