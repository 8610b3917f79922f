#!/usr/bin/env python3
"""Interleaved timing rounds of the body search against grep, rg and cat.

Called by run.sh: rounds.py DRIVER CORPUS ROUNDS LATE_NEEDLE ONELINE_MIB

Every round runs each command once, in a shuffled order, so that a change
in the machine's load falls on all commands of a round alike. A ratio is the
median over the rounds of the ratio of two commands within one round.

Load hides the costs of copies and caches, so the header gives the load
average and the number of processors, and every round is logged with the
load average at its end and the processor time other processes used during
it. A round whose load average is above LOAD_MAX (default: a fifth of the
processors, at least 2) is flagged; when at least three rounds are not, the
ratios are those of the quiet rounds only.
"""
import glob
import os
import random
import statistics
import subprocess
import sys
import time

drv, corpus, rounds, late, oneline_mib = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    sys.argv[4].encode(), int(sys.argv[5])

NPROC = os.cpu_count() or 1
LOAD_MAX = float(os.environ.get('LOAD_MAX', max(2.0, NPROC / 5)))
CLK_TCK = os.sysconf('SC_CLK_TCK')


def load_average():
    return [float(x) for x in open('/proc/loadavg').read().split()[:3]]


def busy_seconds():
    """Processor time of the whole machine, user and system, in seconds."""
    f = [int(x) for x in open('/proc/stat').readline().split()[1:]]
    return (f[0] + f[1] + f[2] + f[5] + f[6] + f[7]) / CLK_TCK  # user nice system irq softirq steal


def own_seconds():
    c = os.times()
    return c.user + c.system + c.children_user + c.children_system


SETS = {name: sorted(glob.glob(f'{corpus}/{name}/*')) for name in ('large', 'small', 'big')}

# name, class, code page 932 bytes, ignore case
NEEDLES = [
    ('ASCII absent', 'ascii', b'Schwarzwald', False),
    ('ASCII present late', 'ascii', late, False),
    ('CP932 2 bytes absent', 'cp932', b'\xea\xa2', False),
    ('CP932 4 bytes absent', 'cp932', b'\xe8\xa0\xea\xa2', False),
    ('CP932 20 bytes absent', 'cp932', '検索速度の試験を行う'.encode('cp932'), False),
    ('1 byte absent', 'byte', b'#', False),
    ('case-insensitive absent', 'nocase', b'schwarzwald', True),
]

C_LOCALE = dict(os.environ, LC_ALL='C')


def rg_pattern(p):
    if all(b < 0x80 for b in p):
        return ['-F', p]
    return ['(?-u:' + ''.join(f'\\x{b:02X}' for b in p) + ')']


def commands(files, needle, nocase):
    i = ['-i'] if nocase else []
    ours = [drv] + i + ['-x', needle.hex()]
    return {
        'ours -j1': [ours[:1] + ['-j', '1'] + ours[1:] + files],
        'ours -j8': [ours[:1] + ['-j', '8'] + ours[1:] + files],
        'grep': [['grep', '-F', '-l', '-a'] + i + ['-e', needle] + files],
        'rg -j1': [['rg', '-l', '-j1', '-a'] + i + rg_pattern(needle) + files],
        'cat': [['cat'] + files],
        # eight cat processes that share the files evenly
        'cat x8': [['cat'] + files[k::8] for k in range(8)] if len(files) >= 8 else [['cat'] + files],
    }


def run(argvs):
    start = time.perf_counter()
    procs = [subprocess.Popen(a, stdout=subprocess.DEVNULL, env=C_LOCALE) for a in argvs]
    for p in procs:
        p.wait()
    return time.perf_counter() - start


def listed(argv):
    out = subprocess.run(argv, stdout=subprocess.PIPE, env=C_LOCALE).stdout
    return sorted(l.decode() for l in out.splitlines() if l)


def utf8_form_holds(path, needle, nocase):
    """The UTF-8 form's rule: a match counts when the runs of non-ASCII bytes
    at its two ends are well-formed UTF-8 (lines end at CR; 0x1A ends the body)."""
    data = open(path, 'rb').read()
    data = data.split(b'\x1a', 1)[0]
    hay = data.lower() if nocase else data
    pat = needle.lower() if nocase else needle
    at = hay.find(pat)
    while at >= 0:
        lo, hi = at, at + len(pat)
        while lo > 0 and data[lo - 1] >= 0x80:
            lo -= 1
        while hi < len(data) and data[hi] >= 0x80:
            hi += 1
        try:
            data[lo:hi].decode('utf-8')
            return True
        except UnicodeDecodeError:
            pass
        at = hay.find(pat, at + 1)
    return False


def expected(files, needle, nocase):
    """grep for the code page 932 form, and grep plus the UTF-8 rule for the
    UTF-8 form (same bytes for ASCII, whose UTF-8 form lowers every letter)."""
    i = ['-i'] if nocase else []
    hits = set(listed(['grep', '-F', '-l', '-a'] + i + ['-e', needle] + files))
    u8 = needle.decode('cp932').encode('utf-8')
    for f in listed(['grep', '-F', '-l', '-a'] + i + ['-e', u8] + files):
        if utf8_form_holds(f, u8, nocase):
            hits.add(f)
    return sorted(hits)


print('checking that the engine lists the files grep and the UTF-8 rule list ...', file=sys.stderr)
mismatches = 0
for set_name, files in SETS.items():
    for name, _, needle, nocase in NEEDLES:
        want = expected(files, needle, nocase)
        for j in ('1', '8'):
            got = listed([drv, '-j', j] + (['-i'] if nocase else []) + ['-x', needle.hex()] + files)
            if got != want:
                mismatches += 1
                print(f'MISMATCH: {set_name} / {name} / -j{j}: {len(got)} listed, '
                      f'{len(want)} expected', file=sys.stderr)

jobs = []  # (set, needle name, class, command name, argvs)
for set_name, files in SETS.items():
    for name, cls, needle, nocase in NEEDLES:
        for cmd, argvs in commands(files, needle, nocase).items():
            jobs.append((set_name, name, cls, cmd, argvs))

load = load_average()
print(f'load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, nproc {NPROC}; '
      f'rounds with a load average above {LOAD_MAX:g} are flagged')
print(f'{len(jobs)} commands, warm-up and {rounds} interleaved rounds ...', file=sys.stderr)
for job in jobs:
    run(job[4])
times = {job[:4]: [] for job in jobs}
rng = random.Random(13)
round_log = []  # (load average at the end, processors used by other processes)
for r in range(rounds):
    order = jobs[:]
    rng.shuffle(order)
    wall0, busy0, own0 = time.perf_counter(), busy_seconds(), own_seconds()
    for job in order:
        times[job[:4]].append(run(job[4]))
    wall = time.perf_counter() - wall0
    others = max(0.0, (busy_seconds() - busy0) - (own_seconds() - own0)) / wall
    round_log.append((load_average()[0], others))
    print(f'  round {r + 1} done', file=sys.stderr)

print()
print('rounds: load average at the end, processors busy with other processes')
for r, (l1, others) in enumerate(round_log):
    print(f'  round {r + 1}: load {l1:5.2f}, others {others:5.2f}'
          + ('  LOADED' if l1 > LOAD_MAX else ''))
quiet = [r for r, (l1, _) in enumerate(round_log) if l1 <= LOAD_MAX]
used = quiet if len(quiet) >= 3 else list(range(rounds))
if len(used) == rounds:
    note = 'all rounds' + ('' if len(quiet) == rounds else ' (fewer than 3 quiet rounds: UNDER LOAD)')
else:
    note = f'the {len(used)} quiet rounds'
print(f'medians and ratios over {note}')


def ratio(set_name, needle, a, b):
    ta, tb = times[(set_name, needle[0], needle[1], a)], times[(set_name, needle[0], needle[1], b)]
    return statistics.median(ta[r] / tb[r] for r in used)


# (column, ours, reference, target, applies to set and needle class)
COLUMNS = [
    ('j1/rg1', 'ours -j1', 'rg -j1', 1.0, lambda s, c: True),
    ('j1/grep', 'ours -j1', 'grep', 0.8, lambda s, c: c != 'byte'),
    ('j1/cat', 'ours -j1', 'cat', 1.0, lambda s, c: s == 'big'),
    ('j8/cat', 'ours -j8', 'cat', 0.5, lambda s, c: s == 'big'),
    ('j8/cat8', 'ours -j8', 'cat x8', 1.0, lambda s, c: s == 'large'),
]

print()
print('median times (ms)')
cmds = ['ours -j1', 'ours -j8', 'grep', 'rg -j1', 'cat', 'cat x8']
print(f"{'set':6} {'needle':24}" + ''.join(f'{c:>10}' for c in cmds))
for set_name in SETS:
    for name, cls, _, _ in NEEDLES:
        print(f'{set_name:6} {name:24}' + ''.join(
            f'{statistics.median(times[(set_name, name, cls, c)][r] for r in used) * 1000:10.1f}'
            for c in cmds))

print()
print('ratios (median of per-round ratios) and targets: "ok" met, "NO" not met')
print(f"{'set':6} {'needle':24}" + ''.join(f'{c[0] + " <=" + str(c[3]):>17}' for c in COLUMNS))
unmet = 0
for set_name in SETS:
    for needle in NEEDLES:
        row = f'{set_name:6} {needle[0]:24}'
        for col, a, b, target, applies in COLUMNS:
            if not applies(set_name, needle[1]):
                row += f"{'':>17}"
                continue
            if set_name == 'big' and col in ('j1/cat', 'j8/cat') and 'present' in needle[0]:
                row += f"{'(found)':>17}"  # found early: not a full read
                continue
            r = ratio(set_name, needle, a, b)
            ok = r <= target
            unmet += 0 if ok else 1
            row += f'{r:13.2f} {"ok" if ok else "NO":>3}'
        print(row)

if oneline_mib > 0:
    print()
    print(f'peak memory on the {oneline_mib} MiB file without a line end (target < 64 MiB):')
    for j in ('1', '8'):
        err = subprocess.run([drv, '-j', j, '-m', 'Schwarzwald', f'{corpus}/oneline.txt'],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
        kib = int(err.split(':')[1].split()[0])
        ok = kib < 64 * 1024
        unmet += 0 if ok else 1
        print(f'  ours -j{j}: {kib / 1024:.1f} MiB {"ok" if ok else "NO"}')

# A map costs a fault per piece of the page cache it maps in (64 KiB at most,
# or 2 MiB when the file is held in huge pages), so the one-thread figures on
# the large files move with how the page cache holds them.
err = subprocess.run([drv, '-j', '1', '-m', 'Schwarzwald'] + SETS['big'],
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
faults = int(err.rsplit(':', 1)[1])
size_mib = sum(os.path.getsize(f) for f in SETS['big']) >> 20
print()
print(f'page faults of one thread over the {size_mib} MiB file: {faults} '
      f'(~{size_mib * 16} when the page cache holds it in pieces of 64 KiB or less, '
      f'~{size_mib // 2} in huge pages)')

print()
print(f'{mismatches} mismatches with grep; {unmet} targets not met; '
      f'load average at the end {" ".join(f"{x:.2f}" for x in load_average())}, nproc {NPROC}'
      + ('' if len(quiet) == rounds else f'; {rounds - len(quiet)} of {rounds} rounds loaded'))
