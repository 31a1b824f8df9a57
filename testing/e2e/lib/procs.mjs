// What the measurement scripts read of running processes under /proc.

import fs from 'node:fs';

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
