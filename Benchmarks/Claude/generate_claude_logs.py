#!/usr/bin/env python3
"""Writes a realistic Claude Code log folder for the tally benchmarks.

The layout mirrors ~/.claude/projects: one folder per project (named after its path), session
files directly inside, and sub-agent sessions in nested folders. Lines are compact JSON, as Claude
Code writes them, and mix user prompts, long tool results (escaped text, code, some non-ASCII),
assistant messages written once per content block while they stream (the copies repeat the usage,
and only the last holds the final output count; newer versions leave out "requestId"), summaries
and a few malformed lines (cut-off writes).

Sessions start between --oldest-days and --newest-days before --now (both may be fractions), so
with the defaults part of the data falls outside the 7-day window; --oldest-days 6.5
--newest-days 0.5 puts every line inside it, --oldest-days 60 --newest-days 8 every line before.

    generate_claude_logs.py OUT_DIR [--megabytes 320] [--seed 7] [--now 2025-06-03T00:00:00Z]
                                    [--oldest-days 10] [--newest-days 0] [--jobs 4]
"""

import argparse
import datetime as dt
import json
import multiprocessing
import os
import random
import string
import uuid

WORDS = ("build test failed passed function return value error warning import module config "
         "request response token cache session window limit usage assistant compile linker "
         "include header template struct class namespace const static inline pointer buffer").split()

PROJECTS = [f"-home-dev-src-{name}" for name in
            ("meterlark", "api-server", "web-client", "infra", "notes", "ml-experiments", "cli", "docs")]


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def code_block(rng, lines):
    out = []
    for _ in range(lines):
        indent = " " * (4 * rng.randint(0, 3))
        out.append(f'{indent}{rng.choice(WORDS)}("{words(rng, 3)}", {rng.randint(0, 9999)});\t// {words(rng, 4)}')
    return "\n".join(out)


def tool_result_text(rng, size):
    parts = []
    total = 0
    while total < size:
        kind = rng.random()
        if kind < 0.6:
            piece = code_block(rng, rng.randint(5, 40))
        elif kind < 0.9:
            piece = words(rng, rng.randint(20, 200))
        else:
            piece = "Résumé — naïve café ✓ 日本語のテキスト \"quoted\" \\path\\to\\file"
        parts.append(piece)
        total += len(piece)
    return "\n".join(parts)


def iso(ts, rng):
    stamp = dt.datetime.fromtimestamp(ts, dt.timezone.utc)
    return stamp.strftime("%Y-%m-%dT%H:%M:%S") + f".{rng.randint(0, 999):03d}Z"


def session_lines(rng, start_ts, size_target, session_id, cwd):
    ts = start_ts
    written = 0
    parent = None
    lines = []
    with_request_ids = rng.random() < 0.7
    while written < size_target:
        ts += rng.uniform(1, 90)
        common = {"parentUuid": parent, "isSidechain": False, "userType": "external", "cwd": cwd,
                  "sessionId": session_id, "version": "1.0.51", "gitBranch": "main"}
        roll = rng.random()
        if roll < 0.35:
            uid = str(uuid.UUID(int=rng.getrandbits(128)))
            size = int(rng.choice([200, 2000, 8000, 30000, 120000]) * rng.uniform(0.5, 1.5))
            line = dict(common, type="user", uuid=uid, timestamp=iso(ts, rng), message={
                "role": "user", "content": [{"tool_use_id": "toolu_" + uid[:20], "type": "tool_result",
                                             "content": tool_result_text(rng, size)}]},
                toolUseResult={"stdout": tool_result_text(rng, size // 4), "stderr": "", "interrupted": False})
            lines.append(compact(line))
        elif roll < 0.45:
            uid = str(uuid.UUID(int=rng.getrandbits(128)))
            line = dict(common, type="user", uuid=uid, timestamp=iso(ts, rng),
                        message={"role": "user", "content": words(rng, rng.randint(5, 80))})
            lines.append(compact(line))
        elif roll < 0.97:
            msg_id = "msg_01" + "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(22))
            req_id = "req_011C" + "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(20))
            final = {"input_tokens": rng.randint(1, 50), "cache_creation_input_tokens": rng.randint(0, 30000),
                     "cache_read_input_tokens": rng.randint(0, 200000), "output_tokens": rng.randint(1, 3000),
                     "service_tier": "standard"}
            blocks = [{"type": "text", "text": words(rng, rng.randint(10, 150))}]
            for _ in range(rng.choice([0, 1, 1, 2])):
                blocks.append({"type": "tool_use", "id": "toolu_" + msg_id[6:20], "name": rng.choice(["Bash", "Read", "Edit"]),
                               "input": {"command": words(rng, 8), "description": words(rng, 5)}})
            sidechain = rng.random() < 0.05
            # One line per content block while the message streams: each repeats the usage, and
            # only the last copy holds the final output count.
            for index, block in enumerate(blocks):
                usage = final if index == len(blocks) - 1 else dict(final, output_tokens=rng.randint(1, 12))
                uid = str(uuid.UUID(int=rng.getrandbits(128)))
                line = dict(common, type="assistant", uuid=uid, timestamp=iso(ts, rng), isSidechain=sidechain,
                            message={"id": msg_id, "type": "message", "role": "assistant",
                                     "model": "claude-sonnet-4-20250514", "content": [block],
                                     "stop_reason": None, "stop_sequence": None, "usage": usage})
                if with_request_ids:
                    line["requestId"] = req_id
                lines.append(compact(line))
                ts += rng.uniform(0.05, 0.5)
                parent = uid
        elif roll < 0.985:
            lines.append(compact({"type": "summary", "summary": words(rng, 8),
                                  "leafUuid": str(uuid.UUID(int=rng.getrandbits(128)))}))
        else:
            # A write cut off mid-line.
            full = compact(dict(common, type="user", timestamp=iso(ts, rng),
                                message={"role": "user", "content": words(rng, 60)}))
            lines.append(full[: rng.randint(10, len(full) - 2)])
        written += len(lines[-1].encode("utf-8")) + 1
    return lines


def write_session(task):
    out, seed, index, now, oldest, newest = task
    rng = random.Random(f"{seed}/{index}")
    project = rng.choice(PROJECTS)
    session_id = str(uuid.UUID(int=rng.getrandbits(128)))
    folder = os.path.join(out, project)
    if rng.random() < 0.2:
        folder = os.path.join(folder, session_id[:8], "subagents")
    os.makedirs(folder, exist_ok=True)
    size = int(rng.choice([20_000, 200_000, 600_000, 1_500_000, 4_000_000]) * rng.uniform(0.5, 1.5))
    start = now - rng.uniform(newest * 86400, oldest * 86400)
    data = ("\n".join(session_lines(rng, start, size, session_id, "/home/dev/src/" + project)) + "\n").encode("utf-8")
    with open(os.path.join(folder, session_id + ".jsonl"), "wb") as handle:
        handle.write(data)
    return len(data)


def tasks(args, now):
    # The mean size of a session file: the mean target, overshot by the last line of each file
    # (measured: a few per cent more).
    mean_size = sum([20_000, 200_000, 600_000, 1_500_000, 4_000_000]) / 5 * 1.04
    count = max(1, round(args.megabytes * 1024 * 1024 / mean_size))
    return [(args.out, args.seed, index, now, args.oldest_days, args.newest_days) for index in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=float, default=320)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--now", default="2025-06-03T00:00:00Z")
    parser.add_argument("--oldest-days", type=float, default=10)
    parser.add_argument("--newest-days", type=float, default=0)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()

    now = dt.datetime.strptime(args.now, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=dt.timezone.utc).timestamp()
    work = tasks(args, now)
    with multiprocessing.Pool(args.jobs) as pool:
        total = sum(pool.imap_unordered(write_session, work, chunksize=4))
    print(f"{len(work)} files, {total / 1e6:.1f} MB in {args.out}")


if __name__ == "__main__":
    main()
