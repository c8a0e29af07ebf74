#!/usr/bin/env python3
"""Writes a realistic Mistral Vibe session store for the scan benchmark.

Every session folder holds CURRENT, meta.json, several journal segments (user inputs, model
output, tool calls and results, usage records) and a generation with its manifest, projection
state and recovery journal segment. About one session in ten is a sub-session of another.

    generate_vibe_store.py OUTPUT_DIR [--sessions 1000] [--megabytes 220] [--seed 7]

OUTPUT_DIR receives the store folder "unified"; an existing one is replaced. Keep it out of the
repository (under /tmp or a build folder).
"""

import argparse
import json
import os
import random
import shutil
import string
import sys
import time

STORE_FORMAT = "mistral.vibe.unified-session-store/v1"
MODELS = ["mistral-medium-3.5", "mistral-medium-3-5-latest", "zai-glm-5.3", "devstral-2-latest"]


def make_text_pool(rng, count):
    words = ["".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(2, 11))) for _ in range(4000)]
    extras = ["\n", "\t", '"quoted"', "path/to/file.py", "naïve", "→", "😀", "{", "}", "\\", "0x1F"]
    pool = []
    for _ in range(count):
        parts = []
        for _ in range(rng.randint(20, 400)):
            parts.append(rng.choice(extras) if rng.random() < 0.03 else rng.choice(words))
        pool.append(" ".join(parts))
    return pool


class SessionWriter:
    def __init__(self, rng, pool, root):
        self.rng = rng
        self.pool = pool
        self.root = root

    def text(self, minimum, maximum):
        rng = self.rng
        target = rng.randint(minimum, maximum)
        out = []
        size = 0
        while size < target:
            chunk = rng.choice(self.pool)
            out.append(chunk)
            size += len(chunk)
        return " ".join(out)[:target]

    def write_session(self, session_id, root_id, start_ms, target_bytes):
        rng = self.rng
        folder = os.path.join(self.root, session_id)
        journal = os.path.join(folder, "journal")
        os.makedirs(journal)
        segments = rng.randint(3, 6)
        per_segment = target_bytes // segments
        sequence = 0
        time_ms = start_ms
        totals = [0, 0, 0, 0]
        action = 0
        for segment in range(1, segments + 1):
            lines = []
            size = 0
            while size < per_segment:
                action += 1
                action_id = f"act-{session_id[:8]}-{action:06d}"
                time_ms += rng.randint(5_000, 600_000)
                sequence += 1
                record = {
                    "type": "core_input",
                    "sequence": sequence,
                    "session_id": session_id,
                    "payload": {
                        "action_id": action_id,
                        "time_unix_ms": time_ms,
                        "input": {
                            "command": {"action_id": action_id, "kind": "user_message"},
                            "determinism": {"time_unix_ms": time_ms, "seed": rng.randint(0, 2**31)},
                            "text": self.text(40, 1200),
                        },
                    },
                }
                batch = [record]
                for _ in range(rng.randint(0, 4)):
                    sequence += 1
                    batch.append({
                        "type": rng.choice(["tool_call", "tool_result", "assistant_delta"]),
                        "sequence": sequence,
                        "payload": {
                            "action_id": action_id,
                            "tool": rng.choice(["read_file", "bash", "grep", "write_file"]),
                            "arguments": {"path": "src/module_%d.py" % rng.randint(0, 500), "lines": [1, 200]},
                            "output": self.text(100, 9000),
                        },
                    })
                sequence += 1
                usage = [rng.randint(1_000, 120_000), 0, rng.randint(50, 8_000), 0]
                usage[1] = rng.randint(0, usage[0])
                usage[3] = rng.randint(0, usage[2])
                totals = [a + b for a, b in zip(totals, usage)]
                result = {
                    "type": "action_result",
                    "sequence": sequence,
                    "payload": {
                        "action_id": action_id if rng.random() < 0.9 else None,
                        "result": {
                            "status": "ok",
                            "text": self.text(50, 4000),
                            "usage": {
                                "input_tokens": usage[0],
                                "cached_input_tokens": usage[1],
                                "output_tokens": usage[2],
                                "reasoning_tokens": usage[3],
                            },
                        },
                    },
                }
                if result["payload"]["action_id"] is None:
                    del result["payload"]["action_id"]
                batch.append(result)
                for item in batch:
                    line = json.dumps(item, ensure_ascii=False, separators=(",", ":"))
                    lines.append(line)
                    size += len(line) + 1
            if rng.random() < 0.01:
                lines.append('{"type":"action_result","payload":')  # a torn write
            with open(os.path.join(journal, f"{segment:016d}.jsonl"), "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
                f.write("\n")

        # The recovery journal: envelopes written after the snapshot, among other deltas.
        recovery = segments + 1
        snapshot_usage = [max(0, t - rng.randint(0, 5000)) for t in totals]
        usage_object = {
            "inputTokens": snapshot_usage[0],
            "cachedInputTokens": min(snapshot_usage[1], snapshot_usage[0]),
            "outputTokens": snapshot_usage[2],
            "reasoningTokens": min(snapshot_usage[3], snapshot_usage[2]),
        }
        session_object = {"id": session_id, "rootSessionId": root_id or session_id, "tokenUsage": usage_object}
        if root_id:
            session_object["parentSessionId"] = root_id
        lines = []
        for i in range(rng.randint(20, 120)):
            sequence += 1
            if i % 15 == 14:
                final = dict(usage_object)
                final["inputTokens"] = totals[0]
                final["cachedInputTokens"] = totals[1]
                final["outputTokens"] = totals[2]
                final["reasoningTokens"] = totals[3]
                ops = [
                    {"op": "append_message", "state": {"message": self.text(50, 800)}},
                    {"op": "set_envelope", "state": {"session": {"id": session_id, "tokenUsage": final}}},
                ]
                lines.append(json.dumps({"type": "projection_delta", "sequence": sequence, "payload": {"delta": ops}}))
            else:
                lines.append(json.dumps({
                    "type": "projection_delta",
                    "sequence": sequence,
                    "payload": {"delta": [{"op": "append_message", "state": {"message": self.text(50, 1500)}}]},
                }))
        with open(os.path.join(journal, f"{recovery:016d}.jsonl"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
            f.write("\n")

        generation = f"gen-{rng.randint(1, 40):04d}"
        gen_folder = os.path.join(folder, "generations", generation)
        os.makedirs(gen_folder)
        with open(os.path.join(folder, "CURRENT"), "w") as f:
            json.dump({"store_format": STORE_FORMAT, "generation": generation}, f)
        with open(os.path.join(gen_folder, "manifest.json"), "w") as f:
            json.dump({
                "projection_state": {"path": "projection-state.json"},
                "recovery_journal_segment": {"path": f"journal/{recovery:016d}.jsonl"},
            }, f)
        with open(os.path.join(gen_folder, "projection-state.json"), "w") as f:
            json.dump({"snapshot": {"session": session_object, "messages": [self.text(50, 500) for _ in range(5)]}}, f)
        meta = {
            "start_time": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(start_ms / 1000)) + ".250Z",
            "config": {"model_name": rng.choice(MODELS)},
        }
        if rng.random() < 0.8:
            meta["end_time"] = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(time_ms / 1000)) + "+00:00"
        if not root_id:
            meta["model_name"] = rng.choice(MODELS)
        with open(os.path.join(folder, "meta.json"), "w") as f:
            json.dump(meta, f)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--megabytes", type=int, default=220, help="approximate bytes of conversation journals; recovery segments come on top")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    root = os.path.join(os.path.abspath(args.output), "unified")
    if os.path.exists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    rng = random.Random(args.seed)
    writer = SessionWriter(rng, make_text_pool(rng, 600), root)
    per_session = args.megabytes * 1_000_000 // args.sessions
    now_ms = int(time.time() * 1000)
    ids = []
    for index in range(args.sessions):
        session_id = "%08x-%04x-4%03x-%04x-%012x" % (
            rng.getrandbits(32), rng.getrandbits(16), rng.getrandbits(12), rng.getrandbits(16), rng.getrandbits(48))
        root_id = rng.choice(ids) if ids and rng.random() < 0.1 else None
        ids.append(session_id)
        start_ms = now_ms - rng.randint(0, 45 * 86_400_000)
        writer.write_session(session_id, root_id, start_ms, int(per_session * rng.uniform(0.5, 1.5)))
    total = 0
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith(".jsonl"):
                total += os.path.getsize(os.path.join(folder, name))
    print(f"{root}: {args.sessions} sessions, {total / 1e6:.1f} MB of journals")


if __name__ == "__main__":
    sys.exit(main())
