#!/usr/bin/env python3
# A simulator transcript without what differs between two runs of the same exchange
# on two machines: times, ports and file names; how TCP cut each direction's bytes
# into reads; how the events of the data and Telnet connections interleave; and
# how often the flash file was saved (saves are batched by time).
# What stays: every other event in order, the Telnet openings in order, and each
# direction's bytes joined, at the gateway and R/W state they crossed in.
import json, sys

events, opens, streams = [], [], {}
for line in open(sys.argv[1], encoding="utf-8"):
    e = json.loads(line)
    for k in ("t", "peer", "file", "dataPort", "telnetPort"):
        e.pop(k, None)
    if e["ev"] == "flash-saved":
        continue
    if e["ev"] == "telnet-open":
        opens.append(e)
    elif "bytes" in e and len(e) == 5:  # ev, gw, rw, rwBps, bytes: one read of one direction
        chunks = streams.setdefault(e["ev"], [])
        state = (e["gw"], e["rw"], e["rwBps"])
        if chunks and chunks[-1][0] == state:
            chunks[-1][1].append(e["bytes"])
        else:
            chunks.append((state, [e["bytes"]]))
    else:
        events.append(e)
for e in events:
    print(json.dumps(e, sort_keys=True, ensure_ascii=False))
print("--- telnet-open")
for e in opens:
    print(json.dumps(e, sort_keys=True))
for name in sorted(streams):
    print("--- bytes " + name)
    for state, parts in streams[name]:
        print(state, " ".join(parts))
