#!/usr/bin/env python3
"""fleetbench: `vx5update-cli fleet` against one vx5sim process per unit.

For each fleet size N: N simulators on 127.0.0.1 with free ports and serial
timing on, then `vx5update-cli fleet --jobs N` over all of them. Measures the
fleet's wall time against a single unit's, the CPU of the tool's processes (the
fleet and every unit process, from wait4 on the fleet: it reaps its units), the
simulators' CPU and the whole machine's over the same time (/proc), and the peak
resident memory of every unit process (VmHWM, sampled from /proc until it ends).

Standard library only; the plot needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import json
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
SAMPLE_S = 0.25            # /proc sampling period while the fleet runs
SIM_START_TIMEOUT_S = 10.0
FLEET_TIMEOUT_S = 20 * 60  # longer than a unit's own limit of 15 minutes
GOAL_RATIO = 1.15
GOAL_TOOL_CORES = 1.0
GOAL_RSS_MB = 30.0
MARK_BEGIN = "<!-- fleetbench:begin -->"
MARK_END = "<!-- fleetbench:end -->"


def proc_stat(pid):
    """(ppid, utime + stime in seconds) of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rindex(b")") + 2:].split()
    return int(fields[1]), (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children_of(pid):
    kids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = proc_stat(int(name))
            if st and st[0] == pid:
                kids.append(int(name))
    return kids


def machine_cpu():
    """(busy, total) jiffies of all CPUs since boot."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]  # idle + iowait
    return sum(values) - idle, sum(values)


def start_sims(sim, n, workdir, extra, nice=0):
    """n simulators on free loopback ports; each reports where it listens in its
    --ports-file (one JSON object, written whole once both servers listen)."""
    sims = []
    for i in range(n):
        err = open(os.path.join(workdir, f"sim{i}.err"), "w+")
        ports = os.path.join(workdir, f"sim{i}.ports.json")
        if os.path.exists(ports):
            os.remove(ports)
        p = subprocess.Popen([sim, "--address", "127.0.0.1", "--data-port", "0", "--telnet-port", "0",
                              "--ports-file", ports] + extra,
                             stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL,
                             preexec_fn=(lambda: os.nice(nice)) if nice else None)
        sims.append({"proc": p, "err": err, "ports": ports})
    deadline = time.monotonic() + SIM_START_TIMEOUT_S
    for s in sims:
        while not os.path.exists(s["ports"]):
            if time.monotonic() > deadline or s["proc"].poll() is not None:
                s["err"].seek(0)
                raise RuntimeError("a simulator did not start: " + s["err"].read().strip())
            time.sleep(0.02)
        with open(s["ports"]) as f:
            listening = json.load(f)
        s["data"], s["telnet"] = listening["dataPort"], listening["telnetPort"]
    return sims


def stop_sims(sims):
    for s in sims:
        s["proc"].send_signal(signal.SIGTERM)
    for s in sims:
        s["proc"].wait(timeout=30)
        s["err"].close()


def run_size(cli, sim, n, workdir, sim_extra, variant=("", 0, 0)):
    """One fleet of n units against n fresh simulators started with sim_extra.
    variant: (name, nice of the fleet and its units, nice of the simulators)."""
    name, tool_nice, sim_nice = variant
    sims = start_sims(sim, n, workdir, sim_extra, sim_nice)
    try:
        targets = os.path.join(workdir, f"targets-{n}.txt")
        with open(targets, "w") as f:
            for s in sims:
                f.write(f"127.0.0.1:{s['data']} {s['telnet']}\n")
        report = os.path.join(workdir, f"report-{n}.json")
        out = open(os.path.join(workdir, f"fleet-{n}.jsonl"), "w")
        sim_pids = [s["proc"].pid for s in sims]
        sim_cpu0 = sum(proc_stat(p)[1] for p in sim_pids)
        busy0, total0 = machine_cpu()
        t0 = time.monotonic()
        logs = os.path.join(workdir, f"logs-{n}-{tool_nice}-{sim_nice}")
        fleet = subprocess.Popen([cli, "fleet", "--targets", targets, "--jobs", str(n), "--report", report, "--json",
                                  "--log-dir", logs],
                                 stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                 preexec_fn=(lambda: os.nice(tool_nice)) if tool_nice else None)
        unit_hwm = {}  # pid -> highest VmHWM seen (kB)
        fleet_hwm = 0
        sim_cpu_last = {}
        while True:
            pid, status, usage = os.wait4(fleet.pid, os.WNOHANG)
            if pid == fleet.pid:
                break
            if time.monotonic() - t0 > FLEET_TIMEOUT_S:
                fleet.kill()
                raise RuntimeError(f"the fleet of {n} did not end")
            fleet_hwm = max(fleet_hwm, proc_hwm_kb(fleet.pid))
            for kid in children_of(fleet.pid):
                unit_hwm[kid] = max(unit_hwm.get(kid, 0), proc_hwm_kb(kid))
            for p in sim_pids:
                st = proc_stat(p)
                if st:
                    sim_cpu_last[p] = st[1]
            time.sleep(SAMPLE_S)
        wall = time.monotonic() - t0
        fleet.returncode = os.waitstatus_to_exitcode(status)
        busy1, total1 = machine_cpu()
        sim_cpu1 = sum(proc_stat(p)[1] for p in sim_pids)
        out.close()
    finally:
        stop_sims(sims)

    phases = [unit_phases(os.path.join(logs, name)) for name in sorted(os.listdir(logs))]
    with open(report) as f:
        doc = json.load(f)
    units = doc["units"]
    cpus = os.cpu_count()
    tool_cpu = usage.ru_utime + usage.ru_stime
    machine_busy_cores = (busy1 - busy0) / (total1 - total0) * cpus
    return {
        "config": " ".join(sim_extra),
        "variant": name,
        "n": n,
        "exitCode": fleet.returncode,
        "ok": sum(1 for u in units if u.get("verdict") == "OK"),
        "wall": wall,
        "unitSeconds": [u["seconds"] for u in units if isinstance(u.get("seconds"), (int, float))],
        "toolCpu": tool_cpu,
        "toolCores": tool_cpu / wall,
        "simCpu": sim_cpu1 - sim_cpu0,
        "simCores": (sim_cpu1 - sim_cpu0) / wall,
        "machineCores": machine_busy_cores,
        "otherCores": max(0.0, machine_busy_cores - tool_cpu / wall - (sim_cpu1 - sim_cpu0) / wall),
        "writeSeconds": [p[1] for p in phases if p],
        "restSeconds": [p[0] - p[1] for p in phases if p],
        "unitRssKb": sorted(unit_hwm.values()),
        "unitProcesses": len(unit_hwm),
        "fleetRssKb": fleet_hwm,
        "maxRssKbWait4": usage.ru_maxrss,
        "loadavg": os.getloadavg()[0],
    }


def unit_phases(path):
    """(whole, write) seconds of one unit from its --log: the write runs from the
    erase's OK to the write's OK; the rest is the search, the speed changes and
    the engine's fixed pauses."""
    stamps = {}
    first = last = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\[(\d\d):(\d\d):(\d\d)\.(\d{3})\] ?(.*)", line)
            if not m:
                continue
            t = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3)) + int(m.group(4)) / 1000
            first = t if first is None else first
            last = t
            for key, text in (("erased", "イレース   : OK"), ("written", "ライト     : OK")):
                if m.group(5).startswith(text):
                    stamps[key] = t
    if first is None or "erased" not in stamps or "written" not in stamps:
        return None
    day = 24 * 3600  # a run across midnight
    return (last - first) % day, (stamps["written"] - stamps["erased"]) % day


def machine_text():
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    distro = "?"
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return (f"Machine: {os.cpu_count()} logical CPUs ({cpu}), {mem_kb / 1048576:.1f} GiB RAM, {distro}, "
            f"kernel {platform.release()}; {time.strftime('%Y-%m-%dT%H:%M:%S')}")


def median(values):
    return statistics.median(values) if values else float("nan")


def config_text(config):
    timed = "--serial-timing" in config.split()
    line = ("serial timing on: gateway at 9600 bps, R/W at 38400 bps, boot loader at 57600 bps"
            if timed else "serial timing off (bytes cross at once)")
    name = f"`vx5sim {config}`" if config else "`vx5sim`"
    return f"{name} ({line}; erase 1500 ms, page program 6 ms)"


def size_table(results, config, variant=""):
    base = median([r["wall"] for r in results if r["config"] == config and r["variant"] == "" and r["n"] == 1])
    rs_all = [r for r in results if r["config"] == config and (r["variant"] == variant or r["n"] == 1)]
    sizes = sorted({r["n"] for r in rs_all})
    lines = ["| Units N | all OK | wall (s) | / one unit | unit's own time, median (max) (s) | its write / the rest, median (s) | tool CPU (s) "
             "| tool, cores | per unit (s) | simulators, cores | whole machine busy, cores (others) "
             "| peak RSS per unit process, median / max (MB) | fleet process RSS (MB) |",
             "|---:|:-:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for n in sizes:
        rs = [r for r in rs_all if r["n"] == n and (r["variant"] == variant or n == 1)]
        wall = median([r["wall"] for r in rs])
        unit_s = [s for r in rs for s in r["unitSeconds"]]
        rss = [k for r in rs for k in r["unitRssKb"]]
        ok = all(r["ok"] == n and r["exitCode"] == 0 for r in rs)
        lines.append(
            f"| {n} | {'yes' if ok else 'NO'} | {wall:.2f} | {wall / base:.3f} | {median(unit_s):.2f} ({max(unit_s):.2f}) "
            f"| {median([x for r in rs for x in r['writeSeconds']]):.2f} / "
            f"{median([x for r in rs for x in r['restSeconds']]):.2f} "
            f"| {median([r['toolCpu'] for r in rs]):.2f} | {median([r['toolCores'] for r in rs]):.3f} "
            f"| {median([r['toolCpu'] / n for r in rs]):.3f} | {median([r['simCores'] for r in rs]):.3f} "
            f"| {median([r['machineCores'] for r in rs]):.2f} ({median([r['otherCores'] for r in rs]):.2f}) "
            f"| {median(rss) / 1024:.1f} / {max(rss) / 1024:.1f} | {median([r['fleetRssKb'] for r in rs]) / 1024:.1f} |")
    top = max(sizes)
    rs = [r for r in rs_all if r["n"] == top]
    wall_ratio = median([r["wall"] for r in rs]) / base
    tool_cores = median([r["toolCores"] for r in rs])
    rss_max = max(k for r in rs for k in r["unitRssKb"]) / 1024
    verdict = lambda ok: "met" if ok else "**not met**"
    lines += ["",
              f"| Goal, at N = {top} | measured | |", "|---|---:|---|",
              f"| wall time ≤ {GOAL_RATIO} × one unit's | {wall_ratio:.3f} × | {verdict(wall_ratio <= GOAL_RATIO)} |",
              f"| the tool's processes under one core in total | {tool_cores:.3f} cores "
              f"| {verdict(tool_cores < GOAL_TOOL_CORES)} |",
              f"| peak RSS per unit process ≤ {GOAL_RSS_MB:.0f} MB | {rss_max:.1f} MB (max) "
              f"| {verdict(rss_max <= GOAL_RSS_MB)} |"]
    return lines


def markdown(results, runs, configs, variants):
    lines = [machine_text(), "",
             f"`vx5update-cli fleet --jobs N` over N simulators, one `vx5sim` process per unit; {runs} run(s) per "
             "size, medians shown. \"Others\" is CPU of processes that are neither (the machine is shared)."]
    for config in configs:
        lines += ["", f"With {config_text(config)}:", ""] + size_table(results, config)
        for name, _, _ in variants[1:]:
            lines += ["", f"Control, {name}; N = 1 is the baseline above:", ""]
            lines += size_table(results, config, name)
    lines += ["", "Each run as measured:", "", "```"]
    for r in results:
        lines.append(f"[{r['config']}{', ' + r['variant'] if r['variant'] else ''}] N={r['n']:3d}: wall {r['wall']:7.2f} s, exit {r['exitCode']}, OK {r['ok']}/{r['n']}, "
                     f"tool CPU {r['toolCpu']:6.2f} s ({r['toolCores']:.3f} cores), sims {r['simCores']:.3f} cores, "
                     f"machine {r['machineCores']:.2f} cores (load {r['loadavg']:.1f}), unit RSS max "
                     f"{max(r['unitRssKb'] or [0]) / 1024:.1f} MB over {r['unitProcesses']} processes, "
                     f"wait4 maxrss {r['maxRssKbWait4'] / 1024:.1f} MB")
    lines.append("```")
    return "\n".join(lines)


def write_markdown(path, section):
    with open(path) as f:
        text = f.read()
    block = f"{MARK_BEGIN}\n{section}\n{MARK_END}"
    b, e = text.find(MARK_BEGIN), text.find(MARK_END)
    if b < 0 or e < b:
        raise RuntimeError(f"{path} has no {MARK_BEGIN} ... {MARK_END} section")
    with open(path, "w") as f:
        f.write(text[:b] + block + text[e + len(MARK_END):])


def plot(results, configs, variants, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("fleetbench: matplotlib is missing (python3-matplotlib); no plot", file=sys.stderr)
        return
    colours = ["#4a7ab5", "#8fb3de", "#e8c48a"]
    fig, axes = plt.subplots(len(configs), 2, figsize=(11, 4.2 * len(configs)), dpi=100, squeeze=False)
    for row, config in enumerate(configs):
        main_rs = [r for r in results if r["config"] == config and r["variant"] == ""]
        sizes = sorted({r["n"] for r in main_rs})
        med = lambda rs, n, key: median([r[key] for r in rs if r["n"] == n])
        base = med(main_rs, 1, "wall")
        title = "serial timing on" if "--serial-timing" in config.split() else "serial timing off"
        ax1, ax2 = axes[row]
        width = 0.8 / len(variants)
        x = list(range(len(sizes)))
        top = [GOAL_RATIO]
        for k, (name, _, _) in enumerate(variants):
            rs = [r for r in results if r["config"] == config and (r["variant"] == name or r["n"] == 1)]
            ratios = [med(rs, n, "wall") / base for n in sizes]
            offset = (k - (len(variants) - 1) / 2) * width
            ax1.bar([xi + offset for xi in x], ratios, width, color=colours[k % len(colours)],
                    label=name or "all at the same priority")
            for xi, v in zip(x, ratios):
                ax1.text(xi + offset, v, f"{v:.2f}", ha="center", va="bottom", fontsize=7)
            top += ratios
        ax1.axhline(GOAL_RATIO, color="#c0392b", linestyle="--", label=f"goal {GOAL_RATIO} ×")
        ax1.set_xticks(x, [str(n) for n in sizes])
        ax1.set_xlabel("units at once (one vx5sim each)")
        ax1.set_ylabel("fleet wall time / one unit's")
        ax1.set_ylim(0, max(top) * 1.35)
        ax1.legend(loc="upper left", fontsize=8)
        ax1.set_title(f"Wall time ({title}; one unit {base:.1f} s)")
        tool = [med(main_rs, n, "toolCores") for n in sizes]
        sims = [med(main_rs, n, "simCores") for n in sizes]
        other = [med(main_rs, n, "otherCores") for n in sizes]
        ax2.bar(x, tool, color="#4a7ab5", label="vx5update-cli (fleet + units)")
        ax2.bar(x, sims, bottom=tool, color="#e0a040", label="vx5sim (all)")
        ax2.bar(x, other, bottom=[a + b for a, b in zip(tool, sims)], color="#bbbbbb", label="everything else")
        ax2.axhline(GOAL_TOOL_CORES, color="#c0392b", linestyle="--", label="goal: tool < 1 core")
        ax2.axhline(os.cpu_count(), color="black", linewidth=0.8, label=f"machine: {os.cpu_count()} cores")
        ax2.set_xticks(x, [str(n) for n in sizes])
        ax2.set_xlabel("units at once (one vx5sim each)")
        ax2.set_ylabel("CPU, cores (CPU seconds / wall second)")
        ax2.set_ylim(0, os.cpu_count() * 1.3)
        ax2.legend(loc="upper left", fontsize=8)
        ax2.set_title(f"CPU over the fleet's run, same priority ({title})")
    fig.tight_layout()
    fig.savefig(path)
    print(f"fleetbench: plot written to {path}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cli", required=True, help="the vx5update-cli program")
    ap.add_argument("--sim", required=True, help="the vx5sim program")
    ap.add_argument("--sizes", default="1,8,32,64", help="fleet sizes, comma-separated (1 is always run)")
    ap.add_argument("--runs", type=int, default=1, help="runs per size")
    ap.add_argument("--sim-args", action="append",
                    help="vx5sim's arguments for one configuration, as one string (repeatable; default: "
                         "'--serial-timing')")
    ap.add_argument("--control-nice", type=int, default=10,
                    help="then run every size above 1 twice more: the fleet and its units at this nice value, "
                         "then the simulators at it (0: no control runs)")
    ap.add_argument("--markdown", help="replace the fleetbench section of this file")
    ap.add_argument("--plot", help="write the plot (PNG) here")
    ap.add_argument("--json", help="write the raw results here")
    args = ap.parse_args()
    sizes = sorted({1} | {int(s) for s in args.sizes.split(",")})
    configs = args.sim_args if args.sim_args is not None else ["--serial-timing"]
    variants = [("", 0, 0)]
    if args.control_nice:
        variants += [(f"the tool at nice {args.control_nice}", args.control_nice, 0),
                     (f"the simulators at nice {args.control_nice}", 0, args.control_nice)]
    results = []
    with tempfile.TemporaryDirectory(prefix="fleetbench-") as workdir:
        for config in configs:
            for variant in variants:
                for n in sizes:
                    if n == 1 and variant[0]:
                        continue  # one baseline for all
                    for run in range(args.runs):
                        r = run_size(args.cli, args.sim, n, workdir, config.split(), variant)
                        results.append(r)
                        print(f"fleetbench: [{config}{', ' + variant[0] if variant[0] else ''}] N={n} run {run + 1}: "
                              f"wall {r['wall']:.2f} s, OK {r['ok']}/{n}, exit {r['exitCode']}, tool "
                              f"{r['toolCores']:.3f} cores, sims {r['simCores']:.3f} cores, machine "
                              f"{r['machineCores']:.2f} cores, unit RSS max {max(r['unitRssKb'] or [0]) / 1024:.1f} MB",
                              flush=True)
    section = markdown(results, args.runs, configs, variants)
    print(section)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if args.markdown:
        write_markdown(args.markdown, section)
    if args.plot:
        plot(results, configs, variants, args.plot)


if __name__ == "__main__":
    main()
