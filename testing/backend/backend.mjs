// The wallet backend's seventeen routes with their state: accounts that sign in with EIP-4361,
// sessions, the multi-asset profile, balances and operations, and the private token held as
// coins, assembled into drafts and moved by authorizations checked with ethers.
import { randomBytes, randomUUID } from 'node:crypto';

import {
  CHAIN_ID, Z_TOKEN, forwardedTransfer, nativeTransfer, notoDigests, randomWord, signedBy,
  siweMessage, siweSigner,
} from './chain.mjs';

const HISTORY_LIMIT = 100;
const CHALLENGE_MS = 300_000;
const SESSION_MS = 1_800_000;
const CHALLENGE_S = 120;
const PRIVATE_DEADLINE_S = 600;
const MAX_INPUTS = 32;
const QLN = 10n ** 18n;
const Z = 10_000n;

// The one private group every account belongs to.
export const GROUP = {
  id: '0x' + 'c0de'.repeat(16), name: 'Demo group',
  forwarder: '0x' + 'f0'.repeat(20), token: '0x' + '70'.repeat(20), store: '0x' + '50'.repeat(20),
  symbol: 'QLP', decimals: 18,
};
// Where demo accounts' first coins come from.
export const FAUCET = '0x' + 'fa'.repeat(20);

const ADDRESS = /^0x[0-9a-f]{40}$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const DECIMAL = /^(0|[1-9][0-9]{0,77})$/;
const ACCESS_CODE = /^[0-9a-f]{32}$/;

export class Failure extends Error {
  constructor(status, code) {
    super(code);
    this.status = status;
    this.code = code;
  }
}
const fail = (status, code) => { throw new Failure(status, code); };
const isAddress = (a) => typeof a === 'string' && ADDRESS.test(a) && !/^0x0{40}$/.test(a);
const amountOf = (text) => {
  if (typeof text !== 'string' || !DECIMAL.test(text) || text === '0') fail(400, 'INVALID_AMOUNT');
  return BigInt(text);
};
const iso = (ms) => new Date(ms).toISOString();

export function createBackend({ host = 'localhost', demo = false, accessCodes = [], draftPolls = 2,
  stepMs = 1500, clock = () => Date.now() } = {}) {
  const accounts = new Map();   // address -> account
  const challenges = new Map(); // challenge id -> challenge
  const sessions = new Map();   // token -> {address, expires}
  const coins = [];             // {salt, owner, amount, spent, available, reservedBy}
  const zOps = new Map();       // operation id -> private-token operation
  const drafts = new Map();     // operation id -> draft
  const codes = new Set(accessCodes);
  const settings = { stepMs, draftPolls };
  let made = 0; // creation order of private-token operations, newest highest

  // --- accounts ---------------------------------------------------------------------------

  function account(address) {
    let a = accounts.get(address);
    if (!a) {
      a = { address, organizationId: 'org-local', label: 'Local wallet', routed: true,
        native: 0n, nativeNonce: 0n, group: 0n, groupNonce: 0n, operations: new Map() };
      accounts.set(address, a);
    }
    return a;
  }

  function addCoin(owner, amount, available = true) {
    const coin = { salt: randomWord(), owner, amount, spent: false, available, reservedBy: null };
    coins.push(coin);
    return coin;
  }

  // Adds private tokens (base units, as coins with an incoming operation each), native and group
  // balances to an account, creating it.
  function fund(address, { z = [], native = 0n, group = 0n } = {}) {
    const a = account(address);
    a.native += BigInt(native);
    a.group += BigInt(group);
    for (const value of z) {
      addCoin(address, BigInt(value));
      const at = clock();
      const id = randomUUID();
      zOps.set(id, { operationId: id, status: 'confirmed', from: FAUCET, recipient: address,
        amount: String(value), createdAt: iso(at), updatedAt: iso(at),
        transactionHash: randomWord(), failureCode: null, created: at, seq: ++made, steps: 2 });
    }
    return a;
  }

  const demoFunds = { z: [2500n * Z, 5000n * Z, 10000n * Z], native: 25n * QLN, group: 100n * QLN };

  // --- operations move queued -> submitted -> confirmed, by time or by `advance` -------------

  function step(op, effects) {
    op.steps += 1;
    op.updatedAt = iso(Math.max(clock(), op.created));
    if (op.steps === 1) {
      op.status = 'submitted';
      effects.submitted?.(op);
    } else {
      op.status = 'confirmed';
      effects.confirmed(op);
    }
  }

  const multiEffects = {
    submitted: (op) => { if (op.kind === 'private') op.paladinTransactionId = randomUUID(); },
    confirmed: (op) => {
      if (op.kind === 'private') op.transactionHash ??= randomWord();
      const to = accounts.get(op.recipient);
      if (!to) return;
      if (op.kind === 'native') to.native += BigInt(op.amount);
      else to.group += BigInt(op.amount);
    },
  };
  const zEffects = {
    confirmed: (op) => {
      op.transactionHash = randomWord();
      for (const c of coins) if (c.operation === op.operationId) c.available = true;
    },
  };

  function openOps() {
    const out = [];
    for (const a of accounts.values()) {
      for (const op of a.operations.values()) if (op.steps < 2) out.push([op, multiEffects]);
    }
    for (const op of zOps.values()) if (op.steps < 2) out.push([op, zEffects]);
    return out;
  }

  // Moves every open operation as far as the time allows (nothing when stepping by hand), and
  // expires the open drafts whose time is up.
  function settle() {
    for (const d of drafts.values()) {
      if (d.state === 'open' && clock() >= d.expires) drop(d, 'expired');
    }
    if (!settings.stepMs) return;
    for (const [op, effects] of openOps()) {
      while (op.steps < 2 && clock() - op.created >= (op.steps + 1) * settings.stepMs) {
        step(op, effects);
      }
    }
  }

  // Moves every open operation one step.
  function advance() {
    for (const [op, effects] of openOps()) step(op, effects);
  }

  // --- sign-in ------------------------------------------------------------------------------

  function challenge(body, headers) {
    if (headers['x-zarvo-wallet'] !== '1') fail(400, 'WALLET_HEADER_REQUIRED');
    const { address, accessCode } = body;
    if (!isAddress(address)) fail(400, 'INVALID_ADDRESS');
    if (accessCode !== undefined && (typeof accessCode !== 'string' ||
        !ACCESS_CODE.test(accessCode))) {
      fail(400, 'INVALID_ACCESS_CODE');
    }
    if (!accounts.has(address) && codes.size) {
      if (accessCode === undefined) fail(403, 'WALLET_UNREGISTERED');
      if (!codes.has(accessCode)) fail(403, 'INVALID_ACCESS_CODE');
    }
    const issued = clock();
    const c = { challengeId: randomUUID(), nonce: randomBytes(16).toString('hex'),
      issuedAt: iso(issued), expirationTime: iso(issued + CHALLENGE_MS) };
    c.message = siweMessage({ host, address, ...c });
    challenges.set(c.challengeId, { ...c, address, expires: issued + CHALLENGE_MS, used: false });
    return c;
  }

  function verify(body) {
    const c = challenges.get(body.challengeId);
    if (!c || c.used || clock() >= c.expires) fail(400, 'STALE_NONCE');
    if (body.message !== c.message) fail(400, 'CHALLENGE_MISMATCH');
    if (siweSigner(c.message, body.signature) !== c.address) fail(401, 'INVALID_SIGNATURE');
    c.used = true;
    if (!accounts.has(c.address)) {
      if (demo) fund(c.address, demoFunds);
      else account(c.address);
    }
    const token = randomBytes(32).toString('base64url');
    const expires = clock() + SESSION_MS;
    sessions.set(token, { address: c.address, expires });
    return { token, expiresAt: iso(expires), address: c.address };
  }

  // Ends the session, and with it the account's open drafts: a wallet that signs out (its lock)
  // can no longer cancel them.
  function logout(headers) {
    const token = /^Bearer (.+)$/.exec(headers.authorization ?? '')?.[1];
    const s = token && sessions.get(token);
    if (!s) return {};
    sessions.delete(token);
    for (const d of drafts.values()) {
      if (d.owner === s.address && d.state === 'open') drop(d, 'cancelled');
    }
    return {};
  }

  function caller(headers) {
    const match = /^Bearer (.+)$/.exec(headers.authorization ?? '');
    const s = match && sessions.get(match[1]);
    if (!s || clock() >= s.expires) fail(401, 'UNAUTHORIZED');
    return accounts.get(s.address);
  }

  // --- multi-asset routes -------------------------------------------------------------------

  function profile(a) {
    return { network: { chainId: String(CHAIN_ID), name: 'Zarvo', nativeSymbol: 'QLN',
      nativeDecimals: 18 }, wallet: { address: a.address, organizationId: a.organizationId,
      label: a.label }, groups: [GROUP] };
  }

  const balances = (a) => ({ native: { balance: String(a.native) },
    private: [{ groupId: GROUP.id, balance: String(a.group) }] });

  function prepare(a, body) {
    const { kind, groupId, recipient } = body;
    if (!isAddress(recipient)) fail(400, 'INVALID_ADDRESS');
    const amount = amountOf(body.amount);
    if (recipient === a.address) fail(400, 'SELF_TRANSFER');
    const common = { chainId: String(CHAIN_ID), from: a.address, recipient,
      amount: String(amount), gasPrice: '0' };
    if (kind === 'native' && groupId === undefined) {
      if (amount > a.native) fail(422, 'INSUFFICIENT_BALANCE');
      return { kind, groupId: null, ...common, balance: String(a.native),
        nonce: String(a.nativeNonce), gas: '21000', deadline: null, forwarder: null, token: null };
    }
    if (kind !== 'private' || groupId !== GROUP.id) fail(400, 'INVALID_GROUP');
    if (recipient === GROUP.forwarder) fail(403, 'RECIPIENT_FORBIDDEN');
    if (amount > a.group) fail(422, 'INSUFFICIENT_BALANCE');
    return { kind, groupId, ...common, balance: String(a.group), nonce: String(a.groupNonce),
      gas: '500000', deadline: String(Math.floor(clock() / 1000) + PRIVATE_DEADLINE_S),
      forwarder: GROUP.forwarder, token: GROUP.token };
  }

  function record(a, fields) {
    const at = clock();
    const op = { operationId: fields.operationId, kind: fields.kind,
      groupId: fields.groupId ?? null, from: a.address, recipient: fields.recipient,
      amount: String(fields.amount), status: 'queued',
      transactionHash: fields.transactionHash ?? null, paladinTransactionId: null,
      failureCode: null, createdAt: iso(at), updatedAt: iso(at), created: at, steps: 0,
      payload: fields.payload };
    a.operations.set(op.operationId, op);
    return op;
  }

  // The earlier operation again for the same id and payload (a re-send), a conflict for another
  // payload, or undefined for a new id.
  function resent(a, operationId, payload) {
    if (typeof operationId !== 'string' || !UUID.test(operationId)) fail(400, 'INVALID_OPERATION');
    const known = a.operations.get(operationId);
    if (known && known.payload !== payload) fail(409, 'ACCOUNT_CONFLICT');
    return known;
  }

  function submitNative(a, body) {
    const known = resent(a, body.operationId, body.rawTransaction);
    if (known) return known;
    const tx = typeof body.rawTransaction === 'string' && nativeTransfer(body.rawTransaction);
    if (!tx || tx.from !== a.address) fail(400, 'INVALID_SIGNATURE');
    if (tx.nonce !== a.nativeNonce) fail(409, 'STALE_NONCE');
    if (tx.amount === 0n) fail(400, 'INVALID_AMOUNT');
    if (tx.amount > a.native) fail(422, 'INSUFFICIENT_BALANCE');
    a.native -= tx.amount;
    a.nativeNonce += 1n;
    return record(a, { operationId: body.operationId, kind: 'native', recipient: tx.recipient,
      amount: tx.amount, transactionHash: tx.hash, payload: body.rawTransaction });
  }

  function submitPrivate(a, body) {
    const payload = JSON.stringify(body.request ?? null);
    const known = resent(a, body.operationId, payload);
    if (known) return known;
    if (body.groupId !== GROUP.id) fail(400, 'INVALID_GROUP');
    const r = body.request ?? {};
    const transfer = forwardedTransfer(r, GROUP);
    if (!transfer || r.from !== a.address) fail(400, 'INVALID_SIGNATURE');
    if (BigInt(r.nonce) !== a.groupNonce) fail(409, 'STALE_NONCE');
    if (BigInt(r.deadline) <= BigInt(Math.floor(clock() / 1000))) fail(400, 'DEADLINE_PASSED');
    if (transfer.amount === 0n) fail(400, 'INVALID_AMOUNT');
    if (transfer.amount > a.group) fail(422, 'INSUFFICIENT_BALANCE');
    a.group -= transfer.amount;
    a.groupNonce += 1n;
    return record(a, { operationId: body.operationId, kind: 'private', groupId: GROUP.id,
      recipient: transfer.recipient, amount: transfer.amount, payload });
  }

  // --- private token ------------------------------------------------------------------------

  const spendable = (owner) =>
    coins.filter((c) => c.owner === owner && !c.spent && c.available && !c.reservedBy);
  const zBalance = (owner) => coins
    .filter((c) => c.owner === owner && !c.spent && c.available)
    .reduce((sum, c) => sum + c.amount, 0n);

  function zView(op, viewer) {
    const { created, seq, steps, ...wire } = op;
    return { ...wire, direction: op.from === viewer ? 'outgoing' : 'incoming' };
  }

  // Newest first; incoming transfers only once confirmed, as the wallet accepts them.
  function history(address) {
    const mine = [...zOps.values()].filter((op) => op.from === address ||
      (op.recipient === address && op.status === 'confirmed'));
    mine.sort((x, y) => y.seq - x.seq);
    return { operations: mine.slice(0, HISTORY_LIMIT).map((op) => zView(op, address)) };
  }

  function zPrepare(a, body) {
    const { operationId, recipient } = body;
    if (typeof operationId !== 'string' || !UUID.test(operationId)) fail(400, 'INVALID_OPERATION');
    if (!isAddress(recipient)) fail(400, 'INVALID_ADDRESS');
    const amount = amountOf(body.amount);
    if (!a.routed) fail(403, 'ZARVO_WALLET_NOT_ROUTED');
    if (recipient === a.address) fail(400, 'SELF_TRANSFER');
    if (drafts.has(operationId) || zOps.has(operationId)) fail(409, 'ACCOUNT_CONFLICT');
    const busy = [...drafts.values()].some((d) => d.owner === a.address && d.state === 'open') ||
      [...zOps.values()].some((op) => op.from === a.address && op.steps < 2);
    if (busy) fail(409, 'TRANSFER_PENDING');
    if (spendable(a.address).reduce((s, c) => s + c.amount, 0n) < amount) {
      fail(422, 'INSUFFICIENT_FUNDS');
    }
    // Until its coins are assembled a draft lives as long as an assembled one would.
    drafts.set(operationId, { id: operationId, owner: a.address, recipient, amount, polls: 0,
      state: 'open', challenge: null, digests: null, expires: clock() + CHALLENGE_S * 1000 });
    return { operationId };
  }

  function draftOf(a, id) {
    const d = drafts.get(id);
    if (!d || d.owner !== a.address) fail(404, 'NOT_FOUND');
    if (d.state === 'cancelled') fail(409, 'DRAFT_CANCELLED');
    return d;
  }

  // The largest coins first, at most 32, paying the amount to the recipient and the change back.
  function assemble(d) {
    const picked = [];
    let sum = 0n;
    for (const c of spendable(d.owner).sort((x, y) => (y.amount > x.amount ? 1 : -1))) {
      if (sum >= d.amount || picked.length === MAX_INPUTS) break;
      picked.push(c);
      sum += c.amount;
    }
    if (sum < d.amount) fail(422, 'INSUFFICIENT_FUNDS');
    for (const c of picked) c.reservedBy = d.id;
    const wire = (c) => ({ salt: c.salt, owner: c.owner, amount: String(c.amount) });
    const outputs = [{ salt: randomWord(), owner: d.recipient, amount: String(d.amount) }];
    if (sum > d.amount) {
      outputs.push({ salt: randomWord(), owner: d.owner, amount: String(sum - d.amount) });
    }
    const expiresAt = Math.floor(clock() / 1000) + CHALLENGE_S;
    const inputs = picked.map(wire);
    d.digests = notoDigests(d.id, expiresAt, inputs, outputs);
    d.challenge = { operationId: d.id, chainId: CHAIN_ID, token: Z_TOKEN, expiresAt,
      digest: d.digests.transfer, inputs, outputs };
    d.expires = expiresAt * 1000;
  }

  function zDraft(a, id) {
    const d = draftOf(a, id);
    if (d.state === 'expired') fail(410, 'DRAFT_EXPIRED');
    if (d.state === 'open' && !d.challenge && ++d.polls > settings.draftPolls) assemble(d);
    return { challenge: d.challenge };
  }

  function release(d) {
    for (const c of coins) if (c.reservedBy === d.id) c.reservedBy = null;
  }

  // An open draft ends: its coins are free again.
  function drop(d, state) {
    d.state = state;
    release(d);
  }

  function zCancel(a, id) {
    const d = draftOf(a, id);
    if (d.state === 'submitted') fail(409, 'OPERATION_PENDING');
    drop(d, 'cancelled');
    return {};
  }

  function zSubmit(a, id, body) {
    const d = draftOf(a, id);
    if (d.state === 'submitted') {
      if (body.signature === d.signature) return {};
      fail(409, 'OPERATION_PENDING');
    }
    if (d.state === 'expired') fail(410, 'DRAFT_EXPIRED');
    if (!d.challenge) fail(409, 'DRAFT_NOT_READY');
    if (!signedBy(d.digests.transfer, body.signature, a.address) ||
        !signedBy(d.digests.approval, body.approval, a.address)) {
      fail(401, 'INVALID_SIGNATURE');
    }
    d.state = 'submitted';
    d.signature = body.signature;
    for (const c of coins) {
      if (c.reservedBy === d.id) {
        c.spent = true;
        c.reservedBy = null;
      }
    }
    for (const out of d.challenge.outputs) {
      coins.push({ salt: out.salt, owner: out.owner, amount: BigInt(out.amount), spent: false,
        available: false, reservedBy: null, operation: d.id });
    }
    const at = clock();
    zOps.set(d.id, { operationId: d.id, status: 'queued', from: a.address,
      recipient: d.recipient, amount: String(d.amount), createdAt: iso(at), updatedAt: iso(at),
      transactionHash: null, failureCode: null, created: at, seq: ++made, steps: 0 });
    return {};
  }

  function zOperation(a, id) {
    const op = zOps.get(id);
    if (!op || (op.from !== a.address && op.recipient !== a.address)) fail(404, 'NOT_FOUND');
    return zView(op, a.address);
  }

  // --- routing ------------------------------------------------------------------------------

  const publicOp = ({ created, steps, payload, ...wire }) => wire;
  const routes = [
    ['POST', /^\/v1\/auth\/challenge$/, false, (a, m, body, headers) => challenge(body, headers)],
    ['POST', /^\/v1\/auth\/verify$/, false, (a, m, body) => verify(body)],
    ['POST', /^\/v1\/auth\/logout$/, false, (a, m, body, headers) => logout(headers)],
    ['GET', /^\/v1\/profile$/, true, (a) => profile(a)],
    ['GET', /^\/v1\/balances$/, true, (a) => balances(a)],
    ['GET', /^\/v1\/operations\/([^/]+)$/, true, (a, m) => {
      const op = a.operations.get(m[1]);
      if (!op) fail(404, 'NOT_FOUND');
      return publicOp(op);
    }],
    ['POST', /^\/v1\/operations\/native$/, true, (a, m, body) => publicOp(submitNative(a, body))],
    ['POST', /^\/v1\/operations\/private$/, true,
      (a, m, body) => publicOp(submitPrivate(a, body))],
    ['POST', /^\/v1\/transfers\/prepare$/, true, (a, m, body) => prepare(a, body)],
    ['POST', /^\/v1\/zarvo\/prepare$/, true, (a, m, body) => zPrepare(a, body)],
    ['GET', /^\/v1\/zarvo\/drafts\/([^/]+)$/, true, (a, m) => zDraft(a, m[1])],
    ['POST', /^\/v1\/zarvo\/drafts\/([^/]+)\/cancel$/, true, (a, m) => zCancel(a, m[1])],
    ['POST', /^\/v1\/zarvo\/drafts\/([^/]+)\/submit$/, true, (a, m, body) => zSubmit(a, m[1], body)],
    ['GET', /^\/v1\/zarvo\/profile$/, true, (a) => ({ protocol: 1, chainId: CHAIN_ID,
      token: Z_TOKEN, symbol: 'Z', decimals: 4, address: a.address })],
    ['GET', /^\/v1\/zarvo\/balance$/, true, (a) => ({ balance: String(zBalance(a.address)) })],
    ['GET', /^\/v1\/zarvo\/history$/, true, (a) => history(a.address)],
    ['GET', /^\/v1\/zarvo\/operations\/([^/]+)$/, true, (a, m) => zOperation(a, m[1])],
  ];

  // Answers one API request: {status, body} with a JSON body, errors as {"error": {"code"}}.
  function answer(method, path, headers, bodyText) {
    try {
      settle();
      const matching = routes.filter(([, pattern]) => pattern.test(path));
      for (const [m, pattern, auth, handler] of matching) {
        if (method !== m) continue;
        const match = pattern.exec(path);
        const a = auth ? caller(headers) : null;
        let body = {};
        if (method === 'POST') {
          try {
            body = JSON.parse(bodyText);
          } catch {
            fail(400, 'INVALID_JSON');
          }
          if (body === null || typeof body !== 'object' || Array.isArray(body)) {
            fail(400, 'INVALID_JSON');
          }
        }
        return { status: 200, body: handler(a, match, body, headers) };
      }
      fail(matching.length ? 405 : 404, matching.length ? 'METHOD_NOT_ALLOWED' : 'NOT_FOUND');
    } catch (e) {
      if (!(e instanceof Failure)) throw e;
      return { status: e.status, body: { error: { code: e.code } } };
    }
  }

  return {
    answer, fund, advance, settings, accessCodes: codes,
    setRouted: (address, routed) => { account(address).routed = routed; },
    coinsOf: (owner) => coins.filter((c) => c.owner === owner && !c.spent),
  };
}
