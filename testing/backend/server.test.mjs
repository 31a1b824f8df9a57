// The listeners of the local backend: the update files and nothing outside them, the control
// interface on its own listener only, and demo accounts funded on their first sign-in.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { Wallet } from 'ethers';

import { start } from './server.mjs';

const dir = mkdtempSync(path.join(tmpdir(), 'zarvo-backend-'));
const updates = path.join(dir, 'updates');
let server;
let ca;

before(async () => {
  writeFileSync(path.join(dir, 'secret.txt'), 'outside');
  mkdirSync(updates);
  writeFileSync(path.join(updates, 'latest.json'), '{"version":"0.2.0"}');
  server = await start({ certs: path.join(dir, 'certs'), host: 'localhost', port: 0, demo: true,
    accessCodes: [], stepMs: 0, draftPolls: 2, updates });
  ca = readFileSync(path.join(dir, 'certs', 'ca.pem'));
});
after(() => {
  server.stop();
  rmSync(dir, { recursive: true, force: true });
});

// One request with the raw path (never normalised); resolves to {status, body}.
const fetch = (port, method, rawPath, body, headers = {}) => new Promise((resolve, reject) => {
  const req = https.request({ host: '127.0.0.1', servername: 'localhost', port, method,
    path: rawPath, ca, headers }, (res) => {
    const parts = [];
    res.on('data', (p) => parts.push(p));
    res.on('end', () => resolve({ status: res.statusCode,
      body: Buffer.concat(parts).toString('utf8') }));
  });
  req.on('error', reject);
  req.end(body === undefined ? undefined : JSON.stringify(body));
});

test('update files are served from their directory and nothing outside it', async () => {
  const { port } = server.ports;
  assert.deepEqual(await fetch(port, 'GET', '/desktop-updates/latest.json'),
    { status: 200, body: '{"version":"0.2.0"}' });
  for (const p of ['/desktop-updates/../secret.txt', '/desktop-updates/..%2Fsecret.txt',
    '/desktop-updates/', '/desktop-updates/missing.json', '/desktop-updates/%E0%A4%A']) {
    assert.equal((await fetch(port, 'GET', p)).status, 404, p);
  }
});

test('a reply in parts sends each part only once its hold is released', { timeout: 20_000 }, async () => {
  const { port, controlPort } = server.ports;
  const archive = randomBytes(90_000);
  writeFileSync(path.join(updates, 'archive.bin'), archive);
  await fetch(controlPort, 'POST', '/control/next',
    { path: '/desktop-updates/archive.bin', pauses: ['part-2', 'part-3'] });
  const parts = [];
  let received = 0;
  let reached = null;
  const ended = new Promise((resolve, reject) => {
    https.get({ host: '127.0.0.1', servername: 'localhost', port, ca,
      path: '/desktop-updates/archive.bin' }, (res) => {
      res.on('data', (part) => {
        parts.push(part);
        received += part.length;
        if (reached && received >= reached.length) reached.resolve();
      });
      res.on('end', resolve);
    }).on('error', reject);
  });
  const upTo = (length) => new Promise((resolve) => {
    reached = { length, resolve };
    if (received >= length) resolve();
  });
  // What had come while the reply waited at each hold: nothing past the part before it.
  const atHolds = [];
  for (const [pause, cut] of [['part-2', 30_000], ['part-3', 60_000]]) {
    await fetch(controlPort, 'POST', '/control/arrived', { hold: pause });
    await upTo(cut);
    atHolds.push(received);
    await fetch(controlPort, 'POST', '/control/release', { hold: pause });
  }
  await ended;
  assert.deepEqual(atHolds, [30_000, 60_000]);
  assert.ok(Buffer.concat(parts).equals(archive));
});

test('the control interface answers on its own listener only', async () => {
  const { port, controlPort } = server.ports;
  assert.equal((await fetch(port, 'GET', '/control/log')).status, 404);
  await fetch(controlPort, 'GET', '/control/stats');
  // The log holds what the API listener received, control requests never.
  const { requests } = JSON.parse((await fetch(controlPort, 'GET', '/control/log')).body);
  assert.deepEqual(requests.filter((r) => r.path.startsWith('/control/')).map((r) => r.path),
    ['/control/log']);
});

test('a demo account is funded when it first signs in', async () => {
  const { port } = server.ports;
  const wallet = Wallet.createRandom();
  const address = wallet.address.toLowerCase();
  const challenge = JSON.parse((await fetch(port, 'POST', '/v1/auth/challenge', { address },
    { 'x-zarvo-wallet': '1' })).body);
  const session = JSON.parse((await fetch(port, 'POST', '/v1/auth/verify', {
    challengeId: challenge.challengeId, message: challenge.message,
    signature: wallet.signMessageSync(challenge.message) })).body);
  const auth = { authorization: `Bearer ${session.token}` };
  assert.deepEqual(JSON.parse((await fetch(port, 'GET', '/v1/zarvo/balance', undefined, auth)).body),
    { balance: '175000000' });
  const { operations } = JSON.parse(
    (await fetch(port, 'GET', '/v1/zarvo/history', undefined, auth)).body);
  assert.equal(operations.length, 3);
});
