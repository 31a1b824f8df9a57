// Writes the reference vectors that the C++ signer tests compare against byte for byte:
// key files (ethers), native transactions (viem, cross-checked with ethers) and sign-in
// messages (siwe) with their signatures (ethers, cross-checked with viem).
// Every random input comes from a fixed seed, so running this again rewrites the same files.
//
//   node generate_vectors.mjs
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Wallet } from 'ethers';

import {
  BACKEND_HOST, CHAIN_ID, ORDER, STATEMENTS, ethersDecrypt, ethersKeystore, hex32, hexlify,
  rfc3339, signNative, signPersonal, siweMessage, walletForm,
} from './oracle.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const MAX_U64 = 2n ** 64n - 1n;
const MAX_U256 = 2n ** 256n - 1n;

// Deterministic bytes: SHA-256 of the seed and a counter.
class Rng {
  constructor(seed) { this.seed = seed; this.counter = 0; this.pool = Buffer.alloc(0); }
  bytes(n) {
    while (this.pool.length < n) {
      const block = createHash('sha256').update(`${this.seed}:${this.counter++}`).digest();
      this.pool = Buffer.concat([this.pool, block]);
    }
    const out = this.pool.subarray(0, n);
    this.pool = this.pool.subarray(n);
    return new Uint8Array(out);
  }
  bigint(bits) {
    const raw = BigInt(hexlify(this.bytes(Math.ceil(bits / 8))));
    return raw & ((1n << BigInt(bits)) - 1n);
  }
  int(lo, hi) { return lo + Number(this.bigint(48) % BigInt(hi - lo + 1)); }
  key() {
    for (;;) {
      const k = this.bigint(256);
      if (k > 0n && k < ORDER) return hex32(k);
    }
  }
  address() { return hexlify(this.bytes(20)); }
}

const strip = (h) => h.replace(/^0x/, '');
const write = (name, data) => {
  writeFileSync(join(HERE, 'vectors', name), JSON.stringify(data, null, 1) + '\n');
};

function keystoreCase(key, password, salt, iv, uuid) {
  const written = ethersKeystore(key, password, { salt, iv, uuid });
  if (ethersDecrypt(written, password).privateKey !== key) {
    throw new Error('ethers does not decrypt its own key file');
  }
  return {
    key, password, salt: hexlify(salt), iv: hexlify(iv), uuid: hexlify(uuid),
    address: new Wallet(key).address.toLowerCase(), keystore: walletForm(written),
    ethers_written: written,
  };
}

function keystoreVectors() {
  const rng = new Rng('keystore');
  const fill = (n, b) => new Uint8Array(n).fill(b);
  const cases = [
    keystoreCase('0x' + '11'.repeat(32), 'password1234', fill(32, 2), fill(16, 3), fill(16, 4)),
    keystoreCase(hex32(1n), 'éééééé', fill(32, 0), fill(16, 0), fill(16, 0)),
    keystoreCase(hex32(ORDER - 1n), 'x'.repeat(1024), fill(32, 0xff), fill(16, 0xff),
      fill(16, 0xff)),
  ];
  const letters = [...'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#%&()*+,-./ÄßЖ€😀'];
  for (let i = 0; i < 24; ++i) {
    let password = '';
    const length = rng.int(12, 40);
    while (new TextEncoder().encode(password).length < length) {
      password += letters[rng.int(0, letters.length - 1)];
    }
    cases.push(keystoreCase(rng.key(), password, rng.bytes(32), rng.bytes(16), rng.bytes(16)));
  }
  return { cases };
}

async function nativeVectors() {
  const rng = new Rng('native');
  const inputs = [
    [hex32(1n), '0x0000000000000000000000000000000000000001', 1n, 0n],
    [hex32(ORDER - 1n), '0xffffffffffffffffffffffffffffffffffffffff', MAX_U256, MAX_U64],
    ['0x' + '11'.repeat(32), '0x00000000000000000000000000000000000000ff', 127n, 127n],
    ['0x' + '11'.repeat(32), '0x1000000000000000000000000000000000000000', 128n, 128n],
    ['0x' + '22'.repeat(32), '0x8ba1f109551bd432803012645ac136ddd64dba72', 10n ** 18n, 255n],
    ['0x' + '22'.repeat(32), '0x8ba1f109551bd432803012645ac136ddd64dba72', 256n, 256n],
    ['0x' + '33'.repeat(32), '0x8ba1f109551bd432803012645ac136ddd64dba72', 1n, 2n ** 53n],
  ];
  for (let i = 0; i < 32; ++i) {
    const amount = 1n + rng.bigint(rng.int(1, 256)) % MAX_U256;
    inputs.push([rng.key(), rng.address(), amount, rng.bigint(rng.int(1, 64))]);
  }
  const cases = [];
  for (const [key, to, amount, nonce] of inputs) {
    const { raw, hash, from } = await signNative(key, to, amount, nonce);
    cases.push({ key, from, to, amount: amount.toString(), nonce: nonce.toString(), raw, hash });
  }
  return { chain_id: CHAIN_ID, cases };
}

async function siweCase(key, challengeId, nonce, issuedAt, expirationTime, statement, now) {
  const address = new Wallet(key).address;
  const message = siweMessage(address, nonce, issuedAt, expirationTime, statement);
  return { key, address: address.toLowerCase(), statement, now,
    challenge: { challengeId, message, nonce, issuedAt, expirationTime },
    signature: await signPersonal(key, message) };
}

async function siweVectors() {
  const rng = new Rng('siwe');
  const uuid = () => {
    const b = rng.bytes(16);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    const h = strip(hexlify(b));
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  };
  const base = Date.UTC(2026, 0, 15, 12, 0, 0);
  const cases = [
    await siweCase('0x' + '11'.repeat(32), '0f8fad5b-d9cb-469f-a165-70867728950e',
      '0123456789abcdef0123456789abcdef', rfc3339(base, 0, 3), rfc3339(base + 300000, 0, 3),
      STATEMENTS[0], base),
    await siweCase('0x' + '11'.repeat(32), '0f8fad5b-d9cb-469f-a165-70867728950e',
      '0123456789abcdef0123456789abcdef', rfc3339(base, 0, 3), rfc3339(base + 300000, 0, 3),
      STATEMENTS[1], base),
    await siweCase('0x' + '22'.repeat(32), '7c9e6679-7425-40de-944b-e07fc1f90ae7',
      'ffffffffffffffffffffffffffffffff', rfc3339(base, 180, 0), rfc3339(base + 60000, -330, 9,
        '123456'), STATEMENTS[0], base + 1000),
  ];
  // The instant a text of `digits` fraction digits spells.
  const truncate = (ms, digits) => (digits >= 3 ? ms : ms - (ms % 10 ** (3 - digits)));
  const offsets = [0, 0, 60, -60, 180, -330, 345, 840, -720];
  for (let i = 0; i < 24; ++i) {
    const issuedDigits = rng.int(0, 9);
    const issued = truncate(base + rng.int(-400, 400) * 86400000 + rng.int(0, 86399999),
      issuedDigits);
    const now = issued + rng.int(-30000, 299000);
    let expiryDigits = rng.int(0, 9);
    const expiry = rng.int(Math.max(now, issued) + 1, issued + 300000);
    if (truncate(expiry, expiryDigits) <= Math.max(now, issued)) expiryDigits = 3;
    cases.push(await siweCase(rng.key(), uuid(), strip(hexlify(rng.bytes(16))),
      rfc3339(issued, offsets[rng.int(0, 8)], issuedDigits, '999999'),
      rfc3339(expiry, offsets[rng.int(0, 8)], expiryDigits, '000001'),
      STATEMENTS[rng.int(0, 1)], now));
  }
  return { backend_host: BACKEND_HOST, cases };
}

write('keystore.json', keystoreVectors());
write('native.json', await nativeVectors());
write('siwe.json', await siweVectors());
