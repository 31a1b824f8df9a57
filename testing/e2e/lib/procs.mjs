// What the measurement scripts read of running processes under /proc.

import fs from 'node:fs';
import { performance } from 'node:perf_hooks';
import { setTimeout as delay } from 'node:timers/promises';

const CLOCK_TICKS = 100; // USER_HZ on Linux

/// `pid` and all its descendants that are still alive.
export function processTree(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const next = queue.shift();
    let tasks;
    try {
      tasks = fs.readdirSync(`/proc/${next}/task`);
    } catch {
      continue;
    }
    all.push(next);
    for (const task of tasks) {
      try {
        const text = fs.readFileSync(`/proc/${next}/task/${task}/children`, 'utf8').trim();
        if (text) queue.push(...text.split(/\s+/).map(Number));
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return all;
}

/// Sum of PSS in KiB over the processes, with each one's name and share, and the part of it
/// that is anonymous or shared memory rather than files.
export function pss(pids) {
  let total = 0;
  let anon = 0;
  const parts = [];
  for (const pid of pids) {
    try {
      const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]);
      const kib = field('Pss');
      total += kib;
      anon += field('Pss_Anon') + field('Pss_Shmem');
      parts.push(`${fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} ${(kib / 1024).toFixed(1)}`);
    } catch {
      // The process ended meanwhile.
    }
  }
  return { kib: total, anonKib: anon, parts };
}

/// Nanoseconds each thread of the processes ran and times it was switched in, with the thread's
/// name, by thread id.
function switches(pids) {
  const byThread = new Map();
  for (const pid of pids) {
    let tasks;
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const [ns, , count] = fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ').map(Number);
        byThread.set(task, { name: fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim(), ns, count });
      } catch {
        // The thread ended meanwhile.
      }
    }
  }
  return byThread;
}

/// CPU of the tree in % of one core and wake-ups per second over `seconds` of idling, with the
/// three threads that woke most.
export async function idle(pid, seconds) {
  const pids = processTree(pid);
  const ticks = cpuTicks(pids);
  const before = switches(pids);
  const t = performance.now();
  await delay(seconds * 1000);
  const elapsed = (performance.now() - t) / 1000;
  const after = switches(pids);
  // Threads that ended meanwhile are not counted; threads that started are, in full.
  const byName = new Map();
  let woke = 0;
  let ran = 0;
  for (const [task, { name, ns, count }] of after) {
    const delta = count - (before.get(task)?.count ?? 0);
    byName.set(name, (byName.get(name) ?? 0) + delta);
    woke += delta;
    ran += ns - (before.get(task)?.ns ?? 0);
  }
  const busiest = [...byName]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 3)
    .map(([name, count]) => `${name} ${(count / elapsed).toFixed(1)}`);
  // Two clocks: the processes' user and system ticks, and the scheduler's run time of the threads,
  // which also catches wake-ups too short for a tick.
  return {
    cpu: (100 * (cpuTicks(pids) - ticks)) / CLOCK_TICKS / elapsed,
    ran: ran / 1e7 / elapsed,
    wakeups: woke / elapsed,
    busiest,
  };
}

/// User plus system clock ticks of the processes, their ended children included.
function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // utime, stime, cutime, cstime are fields 14 to 17 of the line; 3 is the first one here.
      ticks += Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
    } catch {
      // The process ended meanwhile.
    }
  }
  return ticks;
}
