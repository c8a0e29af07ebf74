#!/usr/bin/env python3
"""Writes a realistic Claude Code log folder for the tally benchmark.

The layout mirrors ~/.claude/projects: one folder per project (named after its path), session
files directly inside, and sub-agent sessions in nested folders. Lines mix user prompts, long
tool results (escaped text, code, some non-ASCII), assistant messages whose content blocks are
written as separate lines repeating the same usage, summaries and a few malformed lines (cut-off
writes). Timestamps spread over ten days before --now, so part of the data falls outside the
7-day window.

    generate_claude_logs.py OUT_DIR [--megabytes 320] [--seed 7] [--now 2025-06-03T00:00:00Z]
"""

import argparse
import datetime as dt
import json
import os
import random
import string
import uuid

WORDS = ("build test failed passed function return value error warning import module config "
         "request response token cache session window limit usage assistant compile linker "
         "include header template struct class namespace const static inline pointer buffer").split()


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def code_block(rng, lines):
    out = []
    for i in range(lines):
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
    text = stamp.strftime("%Y-%m-%dT%H:%M:%S")
    return text + f".{rng.randint(0, 999):03d}Z"


def session_lines(rng, start_ts, size_target, session_id, cwd):
    ts = start_ts
    written = 0
    parent = None
    lines = []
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
            lines.append(json.dumps(line, ensure_ascii=False))
        elif roll < 0.45:
            uid = str(uuid.UUID(int=rng.getrandbits(128)))
            line = dict(common, type="user", uuid=uid, timestamp=iso(ts, rng),
                        message={"role": "user", "content": words(rng, rng.randint(5, 80))})
            lines.append(json.dumps(line, ensure_ascii=False))
        elif roll < 0.97:
            msg_id = "msg_01" + "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(22))
            req_id = "req_011C" + "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(20))
            usage = {"input_tokens": rng.randint(1, 50), "cache_creation_input_tokens": rng.randint(0, 30000),
                     "cache_read_input_tokens": rng.randint(0, 200000), "output_tokens": rng.randint(1, 3000),
                     "service_tier": "standard"}
            blocks = [{"type": "text", "text": words(rng, rng.randint(10, 150))}]
            for _ in range(rng.choice([0, 1, 1, 2])):
                blocks.append({"type": "tool_use", "id": "toolu_" + msg_id[6:20], "name": rng.choice(["Bash", "Read", "Edit"]),
                               "input": {"command": words(rng, 8), "description": words(rng, 5)}})
            sidechain = rng.random() < 0.05
            # One line per content block, each repeating the message's usage.
            for block in blocks:
                uid = str(uuid.UUID(int=rng.getrandbits(128)))
                line = dict(common, type="assistant", uuid=uid, timestamp=iso(ts, rng), requestId=req_id,
                            isSidechain=sidechain,
                            message={"id": msg_id, "type": "message", "role": "assistant",
                                     "model": "claude-sonnet-4-20250514", "content": [block],
                                     "stop_reason": None, "stop_sequence": None, "usage": usage})
                lines.append(json.dumps(line, ensure_ascii=False))
                ts += rng.uniform(0.05, 0.5)
                parent = uid
        elif roll < 0.985:
            lines.append(json.dumps({"type": "summary", "summary": words(rng, 8), "leafUuid": str(uuid.uuid4())}))
        else:
            # A write cut off mid-line.
            full = json.dumps(dict(common, type="user", timestamp=iso(ts, rng),
                                   message={"role": "user", "content": words(rng, 60)}))
            lines.append(full[: rng.randint(10, len(full) - 2)])
        written += len(lines[-1]) + 1
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--megabytes", type=float, default=320)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--now", default="2025-06-03T00:00:00Z")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    now = dt.datetime.strptime(args.now, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=dt.timezone.utc).timestamp()
    target = int(args.megabytes * 1024 * 1024)
    projects = [f"-home-dev-src-{name}" for name in
                ("meterlark", "api-server", "web-client", "infra", "notes", "ml-experiments", "cli", "docs")]
    total = 0
    files = 0
    while total < target:
        project = rng.choice(projects)
        session_id = str(uuid.UUID(int=rng.getrandbits(128)))
        folder = os.path.join(args.out, project)
        if rng.random() < 0.2:
            folder = os.path.join(folder, session_id[:8], "subagents")
        os.makedirs(folder, exist_ok=True)
        size = int(rng.choice([20_000, 200_000, 600_000, 1_500_000, 4_000_000]) * rng.uniform(0.5, 1.5))
        start = now - rng.uniform(0, 10 * 86400)
        lines = session_lines(rng, start, size, session_id, "/home/dev/src/" + project)
        data = "\n".join(lines) + "\n"
        with open(os.path.join(folder, session_id + ".jsonl"), "w", encoding="utf-8") as out:
            out.write(data)
        total += len(data.encode("utf-8"))
        files += 1
    print(f"{files} files, {total / 1e6:.1f} MB in {args.out}")


if __name__ == "__main__":
    main()
