// The reference side of the signer's three EIP-712 signatures (forwarded group transfers, private
// transfer requests, private-token authorizations), built with ethers and viem only: typed data,
// ABI calls, signatures, and the cases that the vector generator and the probe checks both use.
import { createHmac } from 'node:crypto';

import {
  Interface, SigningKey, TypedDataEncoder, computeAddress, getAddress,
} from 'ethers';
import { hashTypedData, recoverAddress } from 'viem';

import { ORDER, hex32 } from './oracle.mjs';

export const MAX_U256 = 2n ** 256n - 1n;
export const DEADLINE_LIMIT = 2n ** 48n;
export const PRIVATE_CHAIN_ID = 263031n;

export const FORWARD_TYPES = {
  ForwardRequest: [
    { name: 'from', type: 'address' }, { name: 'to', type: 'address' },
    { name: 'value', type: 'uint256' }, { name: 'gas', type: 'uint256' },
    { name: 'nonce', type: 'uint256' }, { name: 'deadline', type: 'uint48' },
    { name: 'data', type: 'bytes' },
  ],
};
export const TRANSFER_TYPES = {
  Transfer: [{ name: 'inputs', type: 'Coin[]' }, { name: 'outputs', type: 'Coin[]' }],
  Coin: [
    { name: 'salt', type: 'bytes32' }, { name: 'owner', type: 'address' },
    { name: 'amount', type: 'uint256' },
  ],
};
export const APPROVAL_TYPES = {
  ZarvoApproval: [
    { name: 'operationId', type: 'bytes16' }, { name: 'expiresAt', type: 'uint64' },
    { name: 'stateDigest', type: 'bytes32' },
  ],
};
const TOKEN_ABI = new Interface(['function transfer(address to, uint256 amount)']);
const FORWARDER_ABI = new Interface([
  'function execute((address from, address to, uint256 value, uint256 gas, uint48 deadline, ' +
    'bytes data, bytes signature) request)',
]);

// Seeded bytes: HMAC-SHA-256 under the label, over a running block number.
export class Seeded {
  constructor(label) { this.label = label; this.block = 0; this.buffer = Buffer.alloc(0); }
  bytes(n) {
    while (this.buffer.length < n) {
      const next = createHmac('sha256', this.label).update(String(this.block++)).digest();
      this.buffer = Buffer.concat([this.buffer, next]);
    }
    const out = Buffer.from(this.buffer.subarray(0, n));
    this.buffer = this.buffer.subarray(n);
    return out;
  }
  // Uniform below `bound` (a bigint above zero).
  below(bound) {
    const bytes = Math.ceil(bound.toString(16).length / 2) + 8;
    return BigInt('0x' + this.bytes(bytes).toString('hex')) % bound;
  }
  between(lo, hi) { return lo + this.below(hi - lo + 1n); }
  small(lo, hi) { return Number(this.between(BigInt(lo), BigInt(hi))); }
  // A value of a random bit length, so small and full-width numbers both occur.
  wide() { return this.below(2n ** BigInt(this.small(1, 256))); }
  // At least 1, at most 2^256 - 1 shifted right by a random count.
  amount() { return this.between(1n, MAX_U256 >> BigInt(this.small(0, 255))); }
  key() { return hex32(this.between(1n, ORDER - 1n)); }
  address() { return '0x' + this.bytes(20).toString('hex'); }
  word() { return '0x' + this.bytes(32).toString('hex'); }
  uuid() {
    const b = this.bytes(16);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = b.toString('hex');
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  }
}

// A copy with the keys of every object in byte order.
function sortKeys(value) {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.keys(value).sort().map((k) => [k, sortKeys(value[k])]));
}

// Hashes with ethers and viem and refuses to go on if they differ.
export function typedDigest(domain, types, primaryType, message) {
  const ethersDigest = TypedDataEncoder.hash(domain, types, message);
  const viemDigest = hashTypedData({ domain, types, primaryType, message });
  if (ethersDigest !== viemDigest) throw new Error(`ethers and viem disagree on ${primaryType}`);
  return ethersDigest;
}

// Signs with ethers and checks that viem recovers the key's address.
export async function signDigest(key, digest) {
  const signature = new SigningKey(key).sign(digest);
  const recovered = await recoverAddress({ hash: digest, signature: signature.serialized });
  if (recovered !== computeAddress(key)) throw new Error('signature does not recover');
  return signature;
}

// --- forwarded transfers and private requests --------------------------------------------

export function forwardDomain(profile) {
  return { name: 'QuendalPente:' + profile.groupId, version: '1',
    chainId: BigInt(profile.chainId), verifyingContract: profile.forwarder };
}

// The forward request, its digest and ethers' signature of it.
export async function forwardSigned(key, profile, intent) {
  const message = {
    from: computeAddress(key).toLowerCase(), to: profile.token, value: 0n,
    gas: BigInt(intent.gas), nonce: BigInt(intent.nonce), deadline: BigInt(intent.deadline),
    data: TOKEN_ABI.encodeFunctionData('transfer', [intent.to, BigInt(intent.amount)]),
  };
  const digest = typedDigest(forwardDomain(profile), FORWARD_TYPES, 'ForwardRequest', message);
  return { message, digest, signature: (await signDigest(key, digest)).serialized };
}

// The signed-transfer envelope the signer must write, keys in byte order at every level.
export async function envelopeOf(key, profile, intent) {
  const { message, digest, signature } = await forwardSigned(key, profile, intent);
  const calldata = FORWARDER_ABI.encodeFunctionData('execute', [[message.from, message.to,
    message.value, message.gas, message.deadline, message.data, signature]]);
  const lower = (a) => a.toLowerCase();
  return JSON.stringify(sortKeys({
    schema: 'quendal.signed-transfer/v1', digest, signature, groupId: profile.groupId,
    domain: { name: 'QuendalPente:' + profile.groupId, version: '1', chainId: profile.chainId,
      verifyingContract: lower(profile.forwarder) },
    execute: { to: lower(profile.forwarder), value: '0', calldata },
    intent: { recipient: lower(intent.to), amount: intent.amount },
    message: { from: message.from, to: lower(profile.token), value: '0', gas: intent.gas,
      nonce: intent.nonce, deadline: intent.deadline, data: message.data },
  }));
}

// The private transfer request the signer must write: the eight texts in field order.
export async function privateRequestOf(key, profile, intent) {
  const { message, signature } = await forwardSigned(key, profile, intent);
  return JSON.stringify({ from: message.from, to: profile.token, value: '0', gas: intent.gas,
    nonce: intent.nonce, deadline: intent.deadline, data: message.data, signature });
}

// Some addresses in EIP-55 mixed case: the forwarded signer accepts them and writes lower case.
const anyCase = (rng, address) => (rng.small(0, 1) ? getAddress(address) : address);

// A valid forwarded transfer: any chain, mixed-case addresses, up to five recipients.
export function randomForward(rng) {
  const to = rng.address();
  const recipients = [];
  for (let i = rng.small(0, 4); i > 0; --i) recipients.push(anyCase(rng, rng.address()));
  recipients.splice(rng.small(0, recipients.length), 0, anyCase(rng, to));
  const now = rng.between(0n, DEADLINE_LIMIT - 2n);
  let deadline = now + rng.between(1n, 3600n);
  if (deadline >= DEADLINE_LIMIT) deadline = DEADLINE_LIMIT - 1n;
  return {
    key: rng.key(),
    profile: { chainId: rng.between(1n, 2n ** BigInt(rng.small(1, 256)) - 1n).toString(),
      groupId: rng.word(), forwarder: anyCase(rng, rng.address()),
      token: anyCase(rng, rng.address()), recipients },
    intent: { to: anyCase(rng, to), amount: rng.amount().toString(),
      nonce: rng.wide().toString(), deadline: deadline.toString(),
      gas: rng.between(21000n, 5000000n).toString() },
    now,
  };
}

// A valid private transfer: canonical texts, the private network's chain and gas.
export function randomPrivate(rng) {
  const to = rng.address();
  const now = rng.between(1600000000n, 2000000000n);
  return {
    key: rng.key(),
    profile: { chainId: PRIVATE_CHAIN_ID.toString(), groupId: rng.word(),
      forwarder: rng.address(), token: rng.address(),
      recipients: [rng.address(), to, rng.address()].slice(rng.small(0, 1)) },
    intent: { to, amount: rng.amount().toString(), nonce: rng.wide().toString(),
      deadline: (now + rng.between(1n, 600n)).toString(), gas: '500000' },
    now,
  };
}

// --- private-token authorizations --------------------------------------------------------

// Splits `total` into `parts` distinct positive amounts (total >= parts).
export function split(rng, total, parts) {
  const cuts = new Set();
  while (cuts.size < parts - 1) cuts.add(rng.between(1n, total - 1n));
  const sorted = [...cuts].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [...sorted, total].map((cut, i) => cut - (i === 0 ? 0n : sorted[i - 1]));
}

// One of the wire forms a backend may use for a byte string; the reader accepts each.
function bytesForm(rng, hex) {
  const digits = hex.slice(2);
  switch (rng.small(0, 4)) {
    case 0: return '0x' + digits;
    case 1: return '0X' + digits.toUpperCase();
    case 2: return digits.toUpperCase();
    case 3: return digits;
    default: return [...Buffer.from(digits, 'hex')];
  }
}

// Sometimes the array form of a record: its values in field order.
const recordForm = (rng, record) => (rng.small(0, 5) === 0 ? Object.values(record) : record);

// The transfer and approval digests (ethers, checked with viem) of coins with bigint amounts.
export function notoDigests(token, operationId, expiry, inputs, outputs, version = '0.0.1') {
  const chainId = PRIVATE_CHAIN_ID;
  const transfer = typedDigest({ name: 'noto', version, chainId, verifyingContract: token },
    TRANSFER_TYPES, 'Transfer', { inputs, outputs });
  const approval = typedDigest({ name: 'Zarvo', version: '1', chainId, verifyingContract: token },
    APPROVAL_TYPES, 'ZarvoApproval', { operationId: '0x' + operationId.replaceAll('-', ''),
      expiresAt: expiry, stateDigest: transfer });
  return { transfer, approval };
}

// A signature with the recovery parity itself as v, as the private-token signatures carry it.
const parityForm = (signature) =>
  signature.r + signature.s.slice(2) + (signature.yParity ? '01' : '00');

// A private-token transfer the wallet must accept: the sender's coins (`plan.inputs`, bigint
// amounts) pay `plan.amount` to the recipient, change back to the sender. Returns the intent, the
// challenge as a backend may write it, the digests and the authorization's JSON text; with
// `plan.wrongDigests`, also digests the wallet must refuse (another domain version, another
// token, outputs reordered).
export async function notoCase(rng, key, plan) {
  const sender = computeAddress(key).toLowerCase();
  const { operationId, token, recipient, amount, now, expiry } = plan;
  const coin = (owner, value) => ({ salt: rng.word(), owner, amount: value });
  const inputs = plan.inputs.map((value) => coin(sender, value));
  const total = plan.inputs.reduce((a, b) => a + b, 0n);
  const outputs = [coin(recipient, amount)];
  if (total > amount) outputs.push(coin(sender, total - amount));
  const digests = notoDigests(token, operationId, expiry, inputs, outputs);
  const authorization = JSON.stringify({
    signature: parityForm(await signDigest(key, digests.transfer)),
    approval: parityForm(await signDigest(key, digests.approval)),
  });
  const wireCoin = (c) => recordForm(rng, { salt: bytesForm(rng, c.salt),
    owner: bytesForm(rng, c.owner), amount: c.amount.toString() });
  const challenge = recordForm(rng, { operationId, chainId: Number(PRIVATE_CHAIN_ID),
    token: bytesForm(rng, token), expiresAt: Number(expiry),
    digest: bytesForm(rng, digests.transfer), inputs: inputs.map(wireCoin),
    outputs: outputs.map(wireCoin) });
  const wrongDigests = plan.wrongDigests ? [
    notoDigests(token, operationId, expiry, inputs, outputs, '0.0.2').transfer,
    notoDigests(recipient, operationId, expiry, inputs, outputs).transfer,
    notoDigests(token, operationId, expiry, inputs, [...outputs].reverse()).transfer,
  ] : undefined;
  return {
    key, now: now.toString(), wrong_digests: wrongDigests,
    intent: { operationId, chainId: Number(PRIVATE_CHAIN_ID), amount: amount.toString(),
      expiry: expiry.toString(), token, sender, recipient },
    challenge, transfer_digest: digests.transfer, approval_digest: digests.approval,
    authorization,
  };
}

// A random valid private-token transfer: 1 to 32 inputs, the whole or a part of their sum paid.
export function randomNoto(rng, key) {
  const count = rng.small(1, 32);
  const total = rng.between(BigInt(count), MAX_U256 >> BigInt(rng.small(0, 250)));
  const now = rng.between(1600000000n, 2000000000n);
  return notoCase(rng, key, { operationId: rng.uuid(), token: rng.address(),
    recipient: rng.address(), inputs: split(rng, total, count),
    amount: rng.small(0, 3) === 0 ? total : rng.between(1n, total), now,
    expiry: now + rng.between(1n, 180n) });
}
