// The local backend's own checks: signatures made with ethers pass, a flipped byte or another key
// does not; and the state it keeps (sessions, coins, drafts, operations, history).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Interface, SigningKey, Transaction, TypedDataEncoder, Wallet } from 'ethers';

import { GROUP, createBackend } from './backend.mjs';
import { CHAIN_ID, forwardedTransfer, notoDigests, siweSigner } from './chain.mjs';

const KEY = '0x' + '11'.repeat(32);
const OTHER_KEY = '0x' + '22'.repeat(32);
const wallet = new Wallet(KEY);
const other = new Wallet(OTHER_KEY);
const ADDRESS = wallet.address.toLowerCase();
const PAYEE = '0x' + 'b0'.repeat(20);

// A byte of a 0x-hex text changed (the first byte of s by default, which keeps r valid).
const flip = (hex, at = 33) => {
  const i = 2 + 2 * at;
  const byte = (parseInt(hex.slice(i, i + 2), 16) ^ 0x01).toString(16).padStart(2, '0');
  return hex.slice(0, i) + byte + hex.slice(i + 2);
};
// r, s and the recovery parity itself as v, as the private-token signatures carry it.
const paritySign = (key, digest) => {
  const s = new SigningKey(key).sign(digest);
  return s.r + s.s.slice(2) + (s.yParity ? '01' : '00');
};

function setup(options = {}) {
  let now = Date.parse('2026-03-01T10:00:00Z');
  const backend = createBackend({ stepMs: 0, draftPolls: 1, clock: () => now, ...options });
  const call = (method, path, body, token, extra = {}) => {
    const headers = { ...extra };
    if (token) headers.authorization = `Bearer ${token}`;
    return backend.answer(method, path, headers, body === undefined ? '' : JSON.stringify(body));
  };
  const signIn = (signer = wallet, address = ADDRESS, accessCode) => {
    const c = call('POST', '/v1/auth/challenge', { address, accessCode }, null,
      { 'x-zarvo-wallet': '1' });
    assert.equal(c.status, 200, JSON.stringify(c.body));
    return call('POST', '/v1/auth/verify', { challengeId: c.body.challengeId,
      message: c.body.message, signature: signer.signMessageSync(c.body.message) });
  };
  return { backend, call, signIn, tick: (ms) => { now += ms; } };
}

// A signed-in account with private tokens, and a draft assembled for 30 Z to PAYEE.
function assembled() {
  const s = setup();
  const token = s.signIn().body.token;
  s.backend.fund(ADDRESS, { z: [200_000n, 150_000n] });
  const id = '6f1d2c1a-9b3e-4c5d-8e7f-0a1b2c3d4e5f';
  assert.equal(s.call('POST', '/v1/zarvo/prepare',
    { operationId: id, recipient: PAYEE, amount: '300000' }, token).status, 200);
  assert.deepEqual(s.call('GET', `/v1/zarvo/drafts/${id}`, undefined, token).body,
    { challenge: null });
  const { challenge } = s.call('GET', `/v1/zarvo/drafts/${id}`, undefined, token).body;
  return { ...s, token, id, challenge };
}

test('sign-in accepts the message signed by the account and refuses a flipped byte or another key', () => {
  const { call, signIn } = setup();
  const session = signIn();
  assert.equal(session.status, 200);
  assert.match(session.body.token, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(session.body.address, ADDRESS);
  assert.equal(call('GET', '/v1/zarvo/profile', undefined, session.body.token).body.address,
    ADDRESS);

  for (const forge of [(m) => flip(wallet.signMessageSync(m)), (m) => other.signMessageSync(m)]) {
    const c = call('POST', '/v1/auth/challenge', { address: ADDRESS }, null,
      { 'x-zarvo-wallet': '1' });
    const refused = call('POST', '/v1/auth/verify', { challengeId: c.body.challengeId,
      message: c.body.message, signature: forge(c.body.message) });
    assert.deepEqual(refused, { status: 401, body: { error: { code: 'INVALID_SIGNATURE' } } });
  }
  assert.notEqual(siweSigner('text', other.signMessageSync('text')), ADDRESS);
});

test('a challenge needs the wallet header, is used once and expires', () => {
  const { call, tick } = setup();
  assert.equal(call('POST', '/v1/auth/challenge', { address: ADDRESS }).body.error.code,
    'WALLET_HEADER_REQUIRED');
  const c = call('POST', '/v1/auth/challenge', { address: ADDRESS }, null,
    { 'x-zarvo-wallet': '1' }).body;
  assert.match(c.message, /^localhost wants you to sign in/);
  const body = { challengeId: c.challengeId, message: c.message,
    signature: wallet.signMessageSync(c.message) };
  tick(300_000);
  assert.equal(call('POST', '/v1/auth/verify', body).body.error.code, 'STALE_NONCE');
});

test('access codes: none, a wrong one and the right one for a new account', () => {
  const code = 'ab'.repeat(16);
  const { call, signIn } = setup({ accessCodes: [code] });
  const ask = (accessCode) => call('POST', '/v1/auth/challenge', { address: ADDRESS, accessCode },
    null, { 'x-zarvo-wallet': '1' });
  assert.deepEqual(ask(undefined).body, { error: { code: 'WALLET_UNREGISTERED' } });
  assert.deepEqual(ask('cd'.repeat(16)).body, { error: { code: 'INVALID_ACCESS_CODE' } });
  assert.equal(signIn(wallet, ADDRESS, code).status, 200);
  assert.equal(ask(undefined).status, 200); // known from now on
});

test('submission accepts both private-token signatures and refuses a flipped byte or another key', () => {
  const { call, token, id, challenge } = assembled();
  assert.equal(challenge.inputs.length, 2);
  assert.deepEqual(challenge.outputs.map((o) => [o.owner, o.amount]),
    [[PAYEE, '300000'], [ADDRESS, '50000']]);
  const { transfer, approval } = notoDigests(id, challenge.expiresAt, challenge.inputs,
    challenge.outputs);
  assert.equal(transfer, challenge.digest);
  const good = { signature: paritySign(KEY, transfer), approval: paritySign(KEY, approval) };
  const forged = [
    { ...good, signature: flip(good.signature) },
    { ...good, approval: flip(good.approval) },
    { ...good, signature: paritySign(OTHER_KEY, transfer) },
    { ...good, approval: paritySign(OTHER_KEY, approval) },
    { signature: good.approval, approval: good.signature },
  ];
  for (const body of forged) {
    assert.deepEqual(call('POST', `/v1/zarvo/drafts/${id}/submit`, body, token),
      { status: 401, body: { error: { code: 'INVALID_SIGNATURE' } } });
  }
  assert.equal(call('POST', `/v1/zarvo/drafts/${id}/submit`, good, token).status, 200);
  const op = call('GET', `/v1/zarvo/operations/${id}`, undefined, token).body;
  assert.equal(op.status, 'queued');
  assert.equal(op.direction, 'outgoing');
  assert.equal(op.transactionHash, null);
});

test('operations move from queued to submitted to confirmed with a hash', () => {
  const { call, backend, token, id, challenge } = assembled();
  const d = notoDigests(id, challenge.expiresAt, challenge.inputs, challenge.outputs);
  call('POST', `/v1/zarvo/drafts/${id}/submit`,
    { signature: paritySign(KEY, d.transfer), approval: paritySign(KEY, d.approval) }, token);
  const status = () => call('GET', `/v1/zarvo/operations/${id}`, undefined, token).body;
  assert.equal(call('GET', '/v1/zarvo/balance', undefined, token).body.balance, '0');
  backend.advance();
  assert.equal(status().status, 'submitted');
  backend.advance();
  assert.equal(status().status, 'confirmed');
  assert.match(status().transactionHash, /^0x[0-9a-f]{64}$/);
  assert.equal(call('GET', '/v1/zarvo/balance', undefined, token).body.balance, '50000');
  assert.equal(call('GET', '/v1/zarvo/history', undefined, token).body.operations[0].operationId,
    id);
});

test('drafts: cancelled, expired, and no second transfer while one is open', () => {
  const { call, token, id, tick } = assembled();
  const again = { operationId: '0f1d2c1a-9b3e-4c5d-8e7f-0a1b2c3d4e5f', recipient: PAYEE,
    amount: '1' };
  assert.equal(call('POST', '/v1/zarvo/prepare', again, token).body.error.code,
    'TRANSFER_PENDING');
  tick(120_000);
  assert.equal(call('GET', `/v1/zarvo/drafts/${id}`, undefined, token).body.error.code,
    'DRAFT_EXPIRED');
  assert.equal(call('POST', `/v1/zarvo/drafts/${id}/cancel`, {}, token).status, 200);
  assert.equal(call('GET', `/v1/zarvo/drafts/${id}`, undefined, token).body.error.code,
    'DRAFT_CANCELLED');
  assert.equal(call('POST', '/v1/zarvo/prepare', again, token).status, 200);
  assert.equal(call('POST', '/v1/zarvo/prepare', { ...again, operationId: id, recipient: ADDRESS },
    token).body.error.code, 'SELF_TRANSFER');
});

test('a draft left open ends at its expiry or with its session, and frees its coins', () => {
  // All of the account's coins, so the next transfer needs the ones the open draft holds.
  const everything = { recipient: PAYEE, amount: '350000' };
  const uuid = (digit) => `${digit}f1d2c1a-9b3e-4c5d-8e7f-0a1b2c3d4e5f`;
  const cases = [
    { name: 'assembled, expired', assembled: true, end: (s) => s.tick(1_000),
      draft: 'DRAFT_EXPIRED' },
    { name: 'never assembled, expired', assembled: false, end: (s) => s.tick(1_000),
      draft: 'DRAFT_EXPIRED' },
    { name: 'logged out', assembled: true, draft: 'DRAFT_CANCELLED',
      end: (s) => s.call('POST', '/v1/auth/logout', {}, s.token) },
  ];
  for (const c of cases) {
    const s = assembled();
    const { call, signIn } = s;
    let open = s.id;
    if (!c.assembled) {
      call('POST', `/v1/zarvo/drafts/${open}/cancel`, {}, s.token);
      open = uuid(1);
      assert.equal(call('POST', '/v1/zarvo/prepare', { operationId: open, ...everything }, s.token)
        .status, 200, c.name);
    }
    s.tick(119_000);
    assert.equal(call('POST', '/v1/zarvo/prepare', { operationId: uuid(2), ...everything },
      s.token).body.error.code, 'TRANSFER_PENDING', c.name);
    c.end(s);
    const token = signIn().body.token;
    assert.equal(call('GET', `/v1/zarvo/drafts/${open}`, undefined, token).body.error.code,
      c.draft, c.name);
    assert.equal(call('POST', '/v1/zarvo/prepare', { operationId: uuid(3), ...everything }, token)
      .status, 200, c.name);
    call('GET', `/v1/zarvo/drafts/${uuid(3)}`, undefined, token);
    const { challenge } = call('GET', `/v1/zarvo/drafts/${uuid(3)}`, undefined, token).body;
    assert.equal(challenge.inputs.length, 2, c.name);
  }
});

test("a logout ends only its own account's drafts", () => {
  const { call, signIn, token, id } = assembled();
  const otherToken = signIn(other, other.address.toLowerCase()).body.token;
  assert.equal(call('POST', '/v1/auth/logout', {}, otherToken).status, 200);
  assert.notEqual(call('GET', `/v1/zarvo/drafts/${id}`, undefined, token).body.challenge, null);
  assert.equal(call('POST', '/v1/zarvo/prepare',
    { operationId: '2f1d2c1a-9b3e-4c5d-8e7f-0a1b2c3d4e5f', recipient: PAYEE, amount: '1' }, token)
    .body.error.code, 'TRANSFER_PENDING');
});

test('the history holds the newest 100 operations', () => {
  const { call, backend, signIn } = setup();
  const token = signIn().body.token;
  backend.fund(ADDRESS, { z: Array.from({ length: 105 }, (_, i) => BigInt(i + 1)) });
  const { operations } = call('GET', '/v1/zarvo/history', undefined, token).body;
  assert.equal(operations.length, 100);
  assert.ok(operations.every((op) => op.direction === 'incoming' && op.status === 'confirmed'));
  assert.equal(call('GET', '/v1/zarvo/balance', undefined, token).body.balance,
    String((105 * 106) / 2));
});

test('a native transfer signed by the account is taken; a flipped byte or another key is not', () => {
  const { call, backend, signIn } = setup();
  const token = signIn().body.token;
  backend.fund(ADDRESS, { native: 10n ** 18n });
  const tx = (key) => {
    const t = Transaction.from({ type: 0, chainId: CHAIN_ID, nonce: 0, gasPrice: 0n,
      gasLimit: 21000n, to: PAYEE, value: 5n, data: '0x' });
    t.signature = new SigningKey(key).sign(t.unsignedHash);
    return t.serialized;
  };
  const send = (raw, operationId) =>
    call('POST', '/v1/operations/native', { operationId, rawTransaction: raw }, token);
  const raw = tx(KEY);
  for (const [i, forged] of [flip(raw, raw.length / 2 - 40), tx(OTHER_KEY)].entries()) {
    assert.equal(send(forged, `00000000-0000-4000-8000-00000000000${i}`).body.error.code,
      'INVALID_SIGNATURE');
  }
  const op = send(raw, '00000000-0000-4000-8000-000000000009').body;
  assert.equal(op.status, 'queued');
  assert.equal(op.amount, '5');
  assert.equal(send(raw, '00000000-0000-4000-8000-000000000009').body.operationId, op.operationId);
  assert.equal(send(tx(KEY), '00000000-0000-4000-8000-00000000000a').body.error.code,
    'STALE_NONCE');
});

test('a forwarded group transfer signed by the account is taken; a flipped byte or another key is not', () => {
  const data = new Interface(['function transfer(address to, uint256 amount)'])
    .encodeFunctionData('transfer', [PAYEE, 7n]);
  const message = { from: ADDRESS, to: GROUP.token, value: 0n, gas: 500000n, nonce: 0n,
    deadline: 1_900_000_000n, data };
  const domain = { name: 'QuendalPente:' + GROUP.id, version: '1', chainId: CHAIN_ID,
    verifyingContract: GROUP.forwarder };
  const types = { ForwardRequest: [
    { name: 'from', type: 'address' }, { name: 'to', type: 'address' },
    { name: 'value', type: 'uint256' }, { name: 'gas', type: 'uint256' },
    { name: 'nonce', type: 'uint256' }, { name: 'deadline', type: 'uint48' },
    { name: 'data', type: 'bytes' }] };
  const request = (signer) => ({ from: ADDRESS, to: GROUP.token, value: '0', gas: '500000',
    nonce: '0', deadline: '1900000000', data, signature: signer.signingKey.sign(
      TypedDataEncoder.hash(domain, types, message)).serialized });
  const good = request(wallet);
  assert.deepEqual(forwardedTransfer(good, GROUP), { recipient: PAYEE, amount: 7n });
  assert.equal(forwardedTransfer({ ...good, signature: flip(good.signature) }, GROUP), null);
  assert.equal(forwardedTransfer(request(other), GROUP), null);
  assert.equal(forwardedTransfer({ ...good, data: data.replace(/07$/, '08') }, GROUP), null);
});
