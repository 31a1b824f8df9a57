// Times ethers on the inputs of bench/typed_signer_bench.cpp (the same vector cases):
// TypedDataEncoder.hash plus SigningKey.sign for a forward request, the same hash plus a
// recovery for a private request, and the private-token transfer and approval hashes with and
// without their two signatures.
//   node bench_typed_ethers.mjs
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { SigningKey, TypedDataEncoder, getBytes, recoverAddress } from 'ethers';

import { APPROVAL_TYPES, FORWARD_TYPES, TRANSFER_TYPES, forwardDomain } from './typed_data.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const vectors = (name) => JSON.parse(readFileSync(join(HERE, 'vectors', name), 'utf8')).cases;

// Runs `fn` for at least `ms` milliseconds after a warm-up and prints the mean time of one call.
function report(name, fn, ms = 2000) {
  for (let i = 0; i < 50; ++i) fn();
  let calls = 0;
  const started = performance.now();
  while (performance.now() - started < ms) {
    fn();
    ++calls;
  }
  const us = ((performance.now() - started) * 1000) / calls;
  console.log(`${name.padEnd(52)} ${us.toFixed(1).padStart(9)} us  (${calls} calls)`);
}

// The forward request a case's signer signs, in ethers' value types.
function forwardMessage(c) {
  const request = c.request ? JSON.parse(c.request) : JSON.parse(c.envelope).message;
  return { from: request.from, to: request.to, value: 0n, gas: BigInt(request.gas),
    nonce: BigInt(request.nonce), deadline: BigInt(request.deadline), data: request.data };
}

const forward = vectors('forward.json')[0];
const forwardKey = new SigningKey(forward.key);
report('forward: hash + sign', () => forwardKey.sign(
  TypedDataEncoder.hash(forwardDomain(forward.profile), FORWARD_TYPES, forwardMessage(forward))));

const privateCase = vectors('private.json')[0];
const { signature: privateSignature } = JSON.parse(privateCase.request);
report('private: hash + recover', () => recoverAddress(
  TypedDataEncoder.hash(forwardDomain(privateCase.profile), FORWARD_TYPES,
    forwardMessage(privateCase)), privateSignature));

// The coins of a case as ethers takes them, read from whichever wire form the case uses.
function coins(list) {
  const hex = (v) => (Array.isArray(v) ? '0x' + Buffer.from(v).toString('hex')
    : '0x' + v.replace(/^0[xX]/, '').toLowerCase());
  return list.map((c) => {
    const [salt, owner, amount] = Array.isArray(c) ? c : [c.salt, c.owner, c.amount];
    return { salt: hex(salt), owner: hex(owner), amount: BigInt(amount) };
  });
}

for (const index of [1, 2]) {
  const c = vectors('noto.json')[index];
  const [, , , , , inputs, outputs] = Array.isArray(c.challenge) ? c.challenge
    : Object.values(c.challenge);
  const transfer = { inputs: coins(inputs), outputs: coins(outputs) };
  const domain = (name, version) => ({ name, version, chainId: 263031n,
    verifyingContract: c.intent.token });
  const key = new SigningKey(c.key);
  const hashes = () => {
    const digest = TypedDataEncoder.hash(domain('noto', '0.0.1'), TRANSFER_TYPES, transfer);
    return [digest, TypedDataEncoder.hash(domain('Zarvo', '1'), APPROVAL_TYPES, {
      operationId: '0x' + c.intent.operationId.replaceAll('-', ''),
      expiresAt: BigInt(c.intent.expiry), stateDigest: digest })];
  };
  if (hashes()[0] !== c.transfer_digest) throw new Error('wrong transfer digest');
  const label = `private-token (${inputs.length} in, ${outputs.length} out)`;
  report(`${label}: two hashes`, hashes);
  report(`${label}: two hashes + two signs`, () => hashes().map((d) => key.sign(getBytes(d))));
}
