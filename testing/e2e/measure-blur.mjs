// What the blur behind a dialog costs, printed, never asserted:
//   node testing/e2e/measure-blur.mjs [binary] [runs] [seconds]
// The worst case: the transfer confirmation stays open while its countdown repaints the dialog
// every second and its bar shrinks, over the blurred workspace. Each run signs in to the
// multi-asset workspace (ZARVO_AUTOMATION_MULTI_ASSET=1), prepares a transfer and, for each of
// the two looks in turn (the order alternating between runs), measures the CPU of the wallet's
// process tree (the program and its web processes) over `seconds` (default 50, within the
// draft's minute) of one fresh draft: the root blurred as the style sheet has it, and the blur
// taken off through the page's style (the dialog then only dims). The same with the workspace
// alone, no dialog, gives the floor. Medians, with the load average (other work skews them).
// The binary must be built with automation; the local backend listens on the build's port, so
// run it through lib/netns.sh beside other tests.

import os from 'node:os';
import path from 'node:path';

import { APP_BINARY, REPO } from './lib/harness.mjs';
import { idle } from './lib/procs.mjs';

const binary = path.resolve(process.argv[2] ?? APP_BINARY);
process.env.ZARVO_APP = binary;
const buildDir = path.relative(path.join(REPO, 'build'), binary).split(path.sep)[0];
if (buildDir !== '..') process.env.ZARVO_PRESET ??= buildDir;
const wallet = await import('./lib/wallet.mjs');
const runs = Number(process.argv[3] ?? 3);
const seconds = Number(process.argv[4] ?? 50);
const PASSWORD = 'Harbour-lantern-7-green';
const RECIPIENT = '0x000000000000000000000000000000000000dEaD';

/// The blur on or off: an inline filter of "none" outranks the sheet's rule on the root.
const BLUR = {
  blurred: "document.getElementById('root').style.removeProperty('filter')",
  dimmed: "document.getElementById('root').style.setProperty('filter', 'none', 'important')",
};

const dialogTitled = (app, title) =>
  app.waitFor(`document.querySelector('.modal-card .modal-title')?.textContent === ${JSON.stringify(title)}`, { timeoutMs: 20000 });

/// Prepares a native transfer from the workspace; resolves once the confirmation counts down.
async function confirmation(app) {
  await app.click(await app.findByRole('button', 'Новый перевод'));
  await dialogTitled(app, 'Новый перевод');
  await app.type(await wallet.byLabel(app, 'Адрес получателя'), RECIPIENT);
  await app.type(await wallet.byLabel(app, 'Сумма'), '1');
  await app.click(await app.findByRole('button', 'Проверить реквизиты'));
  await dialogTitled(app, 'Проверьте перевод');
  await app.findByRole('timer');
}

/// Closes the confirmation, which withdraws its draft.
async function close(app) {
  await app.click(await app.findByRole('button', 'Закрыть окно'));
  await app.waitFor("document.querySelector('.modal-card') === null", { timeoutMs: 20000 });
}

async function oneRun(index) {
  const run = await wallet.openWallet(['--demo', '--step-ms', '0', '--draft-polls', '0'], {
    env: { ZARVO_AUTOMATION_MULTI_ASSET: '1' },
  });
  try {
    const { app } = run;
    await wallet.createWallet(app, PASSWORD);
    if ((await wallet.saveBackup(app)) === 'Вход в сеть') await wallet.signIn(app);
    await wallet.screen(app, 'Обзор кошелька');
    await app.waitFor("document.querySelectorAll('.spot-asset-row .spot-balance-primary').length === 2", { timeoutMs: 20000 });
    const pid = app.pid();
    const row = { alone: await idle(pid, seconds) };
    const looks = index % 2 === 0 ? ['blurred', 'dimmed'] : ['dimmed', 'blurred'];
    for (const look of looks) {
      await app.execute(BLUR[look]);
      await confirmation(app);
      const filter = await app.execute("return getComputedStyle(document.getElementById('root')).filter");
      if ((look === 'blurred') !== filter.startsWith('blur(')) throw new Error(`${look}: the root's filter is ${filter}`);
      row[look] = await idle(pid, seconds);
      await close(app);
    }
    return row;
  } finally {
    await run.stop();
  }
}

const rows = [];
for (let i = 0; i < runs; ++i) {
  rows.push(await oneRun(i));
  const last = rows.at(-1);
  console.log(`run ${i + 1}: ${['alone', 'dimmed', 'blurred'].map((k) => `${k} ${last[k].cpu.toFixed(1)} %`).join(', ')}`);
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`\nbinary: ${binary}; ${os.cpus().length} cores; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}; medians of ${rows.length} runs over ${seconds} s`);
for (const [key, what] of [
  ['alone', 'the workspace, no dialog'],
  ['dimmed', 'the confirmation counting down, backdrop dimmed only'],
  ['blurred', 'the confirmation counting down, workspace blurred'],
]) {
  console.log(
    `${what}: ${median(rows.map((r) => r[key].cpu)).toFixed(2)} % of one core by ticks, ` +
      `${median(rows.map((r) => r[key].ran)).toFixed(2)} % by run time, ` +
      `${median(rows.map((r) => r[key].wakeups)).toFixed(1)} wake-ups/s`,
  );
}
