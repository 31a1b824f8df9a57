// Writes the reference vectors of the signer's EIP-712 signatures: `vectors/forward.json`
// (signed-transfer envelopes), `vectors/private.json` (private transfer requests) and
// `vectors/noto.json` (private-token digests and authorizations), from fixed seeds, so running
// this again rewrites the same files.
//
//   node generate_typed_vectors.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { getAddress } from 'ethers';

import { ORDER, hex32 } from './oracle.mjs';
import {
  DEADLINE_LIMIT, MAX_U256, Seeded, envelopeOf, notoCase, privateRequestOf,
  randomForward, randomNoto, randomPrivate, split,
} from './typed_data.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
// One case a line: the byte arrays of the wire forms would fill pages when indented.
const write = (name, cases) => {
  const lines = cases.map((c) => JSON.stringify(c)).join(',\n');
  writeFileSync(join(HERE, 'vectors', name), `{"cases":[\n${lines}\n]}\n`);
};
const EDGE = DEADLINE_LIMIT - 1n;

async function forwardVectors() {
  const profile = {
    chainId: '263031', groupId: '0x' + 'ab'.repeat(32),
    forwarder: '0x1111111111111111111111111111111111111111',
    token: '0x2222222222222222222222222222222222222222',
    recipients: ['0x3333333333333333333333333333333333333333'],
  };
  const intent = { to: profile.recipients[0], amount: '1', nonce: '0', deadline: '1700003600',
    gas: '21000' };
  const fixed = [
    { key: '0x' + '11'.repeat(32), profile, intent, now: 1700000000n },
    // Every number at its largest, the deadline at the last second below 2^48.
    { key: hex32(1n), profile: { ...profile, chainId: MAX_U256.toString(),
      groupId: '0x' + '00'.repeat(32) }, intent: { ...intent, amount: MAX_U256.toString(),
      nonce: MAX_U256.toString(), deadline: EDGE.toString(), gas: '5000000' }, now: EDGE - 1n },
    // Mixed-case addresses, the token among the recipients, the deadline a full hour ahead.
    { key: hex32(ORDER - 1n), profile: { ...profile,
      forwarder: getAddress('0x' + 'ab'.repeat(20)), token: getAddress('0x' + 'cd'.repeat(20)),
      recipients: [getAddress('0x' + 'ef'.repeat(20)), getAddress('0x' + 'cd'.repeat(20))] },
    intent: { ...intent, to: '0x' + 'EF'.repeat(20), deadline: (EDGE - 3600n).toString() },
    now: EDGE - 7200n },
  ];
  const rng = new Seeded('forward');
  const cases = [...fixed];
  for (let i = 0; i < 24; ++i) cases.push(randomForward(rng));
  return Promise.all(cases.map(async (c) => ({ ...c, now: c.now.toString(),
    envelope: await envelopeOf(c.key, c.profile, c.intent) })));
}

async function privateVectors() {
  const rng = new Seeded('private');
  const cases = [];
  for (let i = 0; i < 20; ++i) cases.push(randomPrivate(rng));
  // The deadline at the 2^48 edge, then the largest amount and nonce.
  cases[0].now = EDGE - 600n;
  cases[0].intent.deadline = EDGE.toString();
  cases[1].intent.amount = MAX_U256.toString();
  cases[1].intent.nonce = MAX_U256.toString();
  return Promise.all(cases.map(async (c) => ({ ...c, now: c.now.toString(),
    request: await privateRequestOf(c.key, c.profile, c.intent) })));
}

async function notoVectors() {
  const rng = new Seeded('noto');
  const now = 1760000000n;
  const fixed = (inputs, amount, expiry) => ({ operationId: rng.uuid(), token: rng.address(),
    recipient: rng.address(), amount, inputs, now, expiry });
  const cases = [
    // The largest amount in one coin, paid whole; the expiry at the window's far end.
    await notoCase(rng, '0x' + '11'.repeat(32), fixed([MAX_U256], MAX_U256, now + 180n)),
    // 32 inputs summing to exactly 2^256 - 1, with change; the expiry one second ahead.
    await notoCase(rng, hex32(1n), fixed(split(rng, MAX_U256, 32), MAX_U256 - 12345n, now + 1n)),
    // One input, two outputs, and digests to refuse.
    await notoCase(rng, hex32(ORDER - 1n),
      { ...fixed([10000n], 1n, now + 60n), wrongDigests: true }),
  ];
  for (let i = 0; i < 24; ++i) cases.push(await randomNoto(rng, rng.key()));
  return cases;
}

write('forward.json', await forwardVectors());
write('private.json', await privateVectors());
write('noto.json', await notoVectors());
