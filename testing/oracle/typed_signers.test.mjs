// The typed-data signers as a black box against ethers and viem: forwarded-transfer envelopes,
// private transfer requests and private-token authorizations on fresh random inputs each run,
// compared byte for byte and recovered by viem. Set TYPED_SEED to replay a run.
//   SIGNER_PROBE=/abs/path/signer_probe node --test testing/oracle/
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { after, before, test } from 'node:test';

import { computeAddress, getAddress } from 'ethers';
import { recoverAddress, recoverTypedDataAddress } from 'viem';

import { ORDER, hex32 } from './oracle.mjs';
import { Probe } from './probe_client.mjs';
import {
  FORWARD_TYPES, Seeded, envelopeOf, forwardDomain, notoCase, privateRequestOf, randomForward,
  randomNoto, randomPrivate,
} from './typed_data.mjs';

const SEED = process.env.TYPED_SEED ?? randomBytes(8).toString('hex');
const ROUNDS = 12;

let probe;
before(() => { probe = new Probe(); });
after(async () => { assert.equal(await probe.close(), 0); });

// The probe takes numbers as JSON numbers (all below 2^53 here).
const forwardRequest = (c) => ({ key: c.key, profile: c.profile, intent: c.intent,
  now: Number(c.now) });

test(`forwarded envelopes equal ethers' and recover in viem (seed ${SEED})`, async () => {
  const rng = new Seeded(`forward ${SEED}`);
  for (let i = 0; i < ROUNDS; ++i) {
    const c = randomForward(rng);
    const { envelope } = await probe.ok('sign_at', forwardRequest(c));
    assert.equal(JSON.stringify(envelope), await envelopeOf(c.key, c.profile, c.intent));
    const { message } = envelope;
    const signer = await recoverTypedDataAddress({
      domain: forwardDomain(c.profile), types: FORWARD_TYPES, primaryType: 'ForwardRequest',
      message: { ...message, value: 0n, gas: BigInt(message.gas), nonce: BigInt(message.nonce),
        deadline: BigInt(message.deadline) },
      signature: envelope.signature,
    });
    assert.equal(signer, computeAddress(c.key));
  }
});

// The same signature with s replaced by n - s and v switched: valid for libsecp256k1's recovery.
function highSTwin(signature) {
  const s = ORDER - BigInt('0x' + signature.slice(66, 130));
  const v = signature.slice(130) === '1b' ? '1c' : '1b';
  return signature.slice(0, 66) + hex32(s).slice(2) + v;
}

test(`private requests equal ethers' and verify both ways (seed ${SEED})`, async () => {
  const rng = new Seeded(`private ${SEED}`);
  for (let i = 0; i < ROUNDS; ++i) {
    const c = randomPrivate(rng);
    const { request } = await probe.ok('sign_private', forwardRequest(c));
    const expected = await privateRequestOf(c.key, c.profile, c.intent);
    assert.equal(JSON.stringify(request), expected);

    const oracle = JSON.parse(expected);
    const verify = (stored, sender = oracle.from) => probe.call('verify_private',
      { request: stored, profile: c.profile, intent: c.intent, sender });
    assert.deepEqual(await verify(oracle), { ok: {} });
    assert.deepEqual(await verify({ ...oracle, signature: highSTwin(oracle.signature) }),
      { error: 'invalid private signature' });
    assert.deepEqual(await verify({ ...oracle, signature: oracle.signature.slice(0, 130) + '1d' }),
      { error: 'invalid signature' });
    assert.deepEqual(await verify({ ...oracle, from: getAddress(oracle.from) }),
      { error: 'private payload mismatch' });
  }
});

const notoRequest = (c) => ({ intent: c.intent, challenge: c.challenge, now: Number(c.now) });

test(`private-token authorizations equal ethers' and recover in viem (seed ${SEED})`,
  async () => {
    const rng = new Seeded(`noto ${SEED}`);
    for (let i = 0; i < ROUNDS; ++i) {
      const c = await randomNoto(rng, rng.key());
      assert.deepEqual(await probe.ok('noto_validate', notoRequest(c)),
        { transfer: c.transfer_digest, approval: c.approval_digest });
      const authorization = await probe.ok('sign_noto_transfer', { key: c.key, ...notoRequest(c) });
      assert.equal(JSON.stringify(authorization), c.authorization);
      for (const [hash, signature] of [[c.transfer_digest, authorization.signature],
        [c.approval_digest, authorization.approval]]) {
        assert.match(signature, /^0x[0-9a-f]{128}0[01]$/);
        assert.equal((await recoverAddress({ hash, signature })).toLowerCase(), c.intent.sender);
      }
    }
  });

test(`private-token challenges that pay otherwise are refused (seed ${SEED})`, async () => {
  const rng = new Seeded(`noto refusals ${SEED}`);
  const now = 1760000000n;
  const c = await notoCase(rng, rng.key(), { operationId: rng.uuid(), token: rng.address(),
    recipient: rng.address(), inputs: [7n, 5n], amount: 3n, now, expiry: now + 30n,
    wrongDigests: true });
  const request = notoRequest(c);
  // The digest is the fifth value of the array form.
  const withDigest = (digest) => (Array.isArray(c.challenge)
    ? c.challenge.map((v, i) => (i === 4 ? digest : v)) : { ...c.challenge, digest });
  for (const digest of c.wrong_digests) {
    assert.deepEqual(await probe.call('noto_validate', { ...request, challenge: withDigest(digest) }),
      { error: 'Z digest mismatch' });
  }
  assert.deepEqual(await probe.call('sign_noto_transfer', { key: rng.key(), ...request }),
    { error: 'Z signer mismatch' });
});
