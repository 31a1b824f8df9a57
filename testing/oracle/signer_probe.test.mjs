// The signer as a black box against ethers, viem and siwe: key files both ways, and signatures
// compared byte for byte and recovered by both libraries.
//   SIGNER_PROBE=/abs/path/signer_probe node --test testing/oracle/
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Transaction, Wallet, verifyMessage } from 'ethers';
import { recoverMessageAddress, recoverTransactionAddress } from 'viem';

import {
  BACKEND_HOST, ORDER, STATEMENTS, ethersDecrypt, ethersKeystore, hex32, hexlify, recoverNativeSender, rfc3339,
  signNative,
  signPersonal, siweMessage,
} from './oracle.mjs';
import { Probe } from './probe_client.mjs';

let probe;
let dir;
before(() => {
  probe = new Probe();
  dir = mkdtempSync(join(tmpdir(), 'zarvo-probe-'));
});
after(async () => {
  rmSync(dir, { recursive: true, force: true });
  assert.equal(await probe.close(), 0);
});

const randomKey = () => {
  for (;;) {
    const k = BigInt(hexlify(randomBytes(32)));
    if (k > 0n && k < ORDER) return hex32(k);
  }
};
const randomPassword = () => `pässwörd-${randomBytes(8).toString('hex')}`;
const INVALID_KEYSTORE = 'invalid or unsupported Web3 v3 keystore';

test('key files created with real randomness open in ethers', async () => {
  for (let i = 0; i < 3; ++i) {
    const path = join(dir, `wallet-${i}.json`);
    const password = randomPassword();
    const { address } = await probe.ok('create', { path, password });
    assert.equal(statSync(path).mode & 0o777, 0o600);
    const keystore = readFileSync(path, 'utf8');
    assert.equal(ethersDecrypt(keystore, password).address.toLowerCase(), address);
    assert.deepEqual(await probe.ok('unlock', { keystore, password }), { address });
  }
});

test('ethers key files unlock once reshaped, and are refused as ethers writes them', async () => {
  for (let i = 0; i < 3; ++i) {
    const key = randomKey();
    const password = randomPassword();
    const address = new Wallet(key).address.toLowerCase();
    const written = ethersKeystore(key, password);
    assert.deepEqual(await probe.call('unlock', { keystore: written, password }),
      { error: INVALID_KEYSTORE });

    const reshaped = JSON.parse(written);
    delete reshaped.address;
    delete reshaped['x-ethers'];
    reshaped.crypto = reshaped.Crypto;
    delete reshaped.Crypto;
    const keystore = JSON.stringify(reshaped, null, 2);
    assert.deepEqual(await probe.ok('unlock', { keystore, password }), { address });
    assert.deepEqual(await probe.call('unlock', { keystore, password: password + 'x' }),
      { error: 'invalid keystore or password' });
  }
});

test('native signatures match viem byte for byte and recover in ethers and viem', async () => {
  const nonces = [0n, 1n, 2n ** 32n, 2n ** 64n - 1n, BigInt(hexlify(randomBytes(7)))];
  for (const nonce of nonces) {
    const key = randomKey();
    const to = hexlify(randomBytes(20));
    const amount = BigInt(hexlify(randomBytes(12))) + 1n;
    const request = { key, to, amount: amount.toString(), nonce: nonce.toString() };
    const signed = await probe.ok('sign_native', request);
    const expected = await signNative(key, to, amount, nonce);
    assert.equal(signed.raw, expected.raw);
    assert.equal(signed.hash, expected.hash);

    const sender = new Wallet(key).address;
    assert.equal(await recoverNativeSender(signed.raw), sender);
    if (nonce <= BigInt(Number.MAX_SAFE_INTEGER)) {
      assert.equal(await recoverTransactionAddress({ serializedTransaction: signed.raw }), sender);
      const parsed = Transaction.from(signed.raw);
      assert.equal(parsed.from, sender);
      assert.equal(parsed.hash, signed.hash);
    }
    assert.deepEqual(await probe.ok('verify_native', { ...request, ...signed,
      sender: sender.toLowerCase() }), {});
  }
});

test('sign-in signatures match ethers byte for byte and recover in ethers and viem', async () => {
  for (const [i, statement] of [...STATEMENTS, STATEMENTS[0]].entries()) {
    const key = randomKey();
    const address = new Wallet(key).address;
    const now = Date.now();
    const nonce = randomBytes(16).toString('hex');
    const issuedAt = rfc3339(now - 2000, [0, 180, -330][i], 3);
    const expirationTime = rfc3339(now + 120000, 0, i * 3);
    const message = siweMessage(address, nonce, issuedAt, expirationTime, statement);
    const challenge = { challengeId: crypto.randomUUID(), message, nonce, issuedAt,
      expirationTime };
    assert.deepEqual(await probe.ok('siwe_message', { address: address.toLowerCase(), nonce,
      issuedAt, expirationTime, statement, host: BACKEND_HOST }), { message });

    const { signature } = await probe.ok('sign_siwe', { key, challenge, now, host: BACKEND_HOST });
    assert.equal(signature, await signPersonal(key, message));
    assert.equal(verifyMessage(message, signature), address);
    assert.equal(await recoverMessageAddress({ message, signature }), address);
  }
});
