#!/usr/bin/env python3
"""Shell benchmark: start to first paint, idle resident memory and the invoke round trip of
the client (its test build, quorlen_smoke) beside a bare WebKitGTK window, in one run on one
display. Prints the figures; run it through run.sh, which provides the display."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def tree(pid):
    """The process and all its descendants (WebKit's web and network processes)."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                ppid = int(f.read().rsplit(')', 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def kib(pid, path, key):
    try:
        with open(f'/proc/{pid}/{path}') as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return '?'


def memory(pid):
    pids = tree(pid)
    return {
        # Which process holds what: the main process, WebKit's web and network processes and
        # any other helper WebKit started.
        'pssByProcessMiB': sorted(([name(p), round(kib(p, 'smaps_rollup', 'Pss') / 1024, 1)] for p in pids),
                                  key=lambda row: -row[1]),
        'mainRssMiB': kib(pid, 'status', 'VmRSS') / 1024,
        'treeRssMiB': sum(kib(p, 'status', 'VmRSS') for p in pids) / 1024,
        'treePssMiB': sum(kib(p, 'smaps_rollup', 'Pss') for p in pids) / 1024,
        'processes': len(pids),
    }


def run(binary, script, idle_ms, calls, env):
    page = tempfile.NamedTemporaryFile('w', suffix='.js', delete=False)
    with open(os.path.join(HERE, 'bench_page.js')) as f:
        page.write(f.read().replace('__IDLE_MS__', str(idle_ms)).replace('__CALLS__', str(calls)))
    page.close()
    env = dict(env, QUORLEN_TEST_PAGE_SCRIPT=page.name, QUORLEN_TEST_T0_NS=str(time.time_ns()))
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    result = {}
    for line in proc.stdout:
        if not line.startswith('{'):
            continue
        event = json.loads(line)
        if event.get('event') == 'painted':
            result['paintMs'] = event['sinceStartMs']
            if idle_ms > 0:
                time.sleep(idle_ms / 1000 * 0.75)
                result['memory'] = memory(proc.pid)
        elif event.get('event') == 'roundtrip':
            result['roundtrip'] = event
    proc.wait(timeout=120)
    os.unlink(page.name)
    return result


def main():
    client, bare = sys.argv[1], sys.argv[2]
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    starts = int(os.environ.get('QUORLEN_BENCH_STARTS', '7'))
    home = tempfile.mkdtemp(prefix='shell-bench-')
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=home + '/cache',
               XDG_CONFIG_HOME=home + '/config', XDG_DATA_HOME=home + '/data')
    figures = {}
    for name, binary in (('quorlen', client), ('bare WebKitGTK', bare)):
        run(binary, None, 0, 0, env)  # warm the disk caches
        paints = [run(binary, None, 0, 0, env)['paintMs'] for _ in range(starts)]
        steady = run(binary, None, 4000, calls, env)
        figures[name] = {'paints': paints, **steady}

    print(f'Shell benchmark ({calls} invokes, {starts} starts each; Xvfb, software rendering)')
    print(f'{"figure":44} {"quorlen":>12} {"bare WebKitGTK":>15}')
    q, b = figures['quorlen'], figures['bare WebKitGTK']
    rows = [
        ('start to first paint, median (ms)', statistics.median(q['paints']),
         statistics.median(b['paints'])),
        ('idle RSS, main process (MiB)', q['memory']['mainRssMiB'], b['memory']['mainRssMiB']),
        ('idle RSS, with WebKit processes (MiB)', q['memory']['treeRssMiB'],
         b['memory']['treeRssMiB']),
        ('idle PSS, with WebKit processes (MiB)', q['memory']['treePssMiB'],
         b['memory']['treePssMiB']),
        ('invoke round trip, median of batches (ms)', q['roundtrip']['medianMs'], b['roundtrip']['medianMs']),
        ('invoke round trip, p90 of batches (ms)', q['roundtrip']['p90Ms'], b['roundtrip']['p90Ms']),
        ('invoke round trip, mean (ms)', q['roundtrip']['meanMs'], b['roundtrip']['meanMs']),
    ]
    for label, a, c in rows:
        print(f'{label:44} {a:12.3f} {c:15.3f}')
    for label in ('quorlen', 'bare WebKitGTK'):
        print(f'PSS by process, {label}:', ', '.join(f'{n} {v}' for n, v in figures[label]['memory']['pssByProcessMiB']))
    print('answers:', json.dumps(q['roundtrip']['answer']), '/', json.dumps(b['roundtrip']['answer']))
    print(json.dumps(figures))


if __name__ == '__main__':
    main()
