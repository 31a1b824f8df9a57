// The reference side of the signer checks: what ethers, viem and siwe produce for a key file, a
// native transfer and a sign-in challenge. Used by the vector generator and the probe checks.
import {
  Transaction, Wallet, decodeRlp, decryptKeystoreJsonSync, encryptKeystoreJsonSync, getAddress,
  hexlify, toUtf8Bytes, verifyMessage,
} from 'ethers';
import { SiweMessage } from 'siwe';
import { keccak256, recoverAddress, recoverMessageAddress, serializeTransaction } from 'viem';
import { privateKeyToAccount, sign } from 'viem/accounts';

// The sign-in domain of the build under test (the default backend host unless set).
export const BACKEND_HOST = process.env.ZARVO_BACKEND_HOST || 'api.zarvo.network';
export const CHAIN_ID = 263031;
export const ORDER = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;
export const STATEMENTS = ['Sign in to Zarvo network.', 'Sign in to Quendal demo network.'];

export const hex32 = (n) => '0x' + n.toString(16).padStart(64, '0');

// ethers NFKC-normalises a password given as a string; bytes are used as they are.
export const passwordBytes = (password) => toUtf8Bytes(password);

// An ethers key file at the wallet's scrypt cost, exactly as ethers writes it.
export function ethersKeystore(key, password, options = {}) {
  const address = new Wallet(key).address;
  return encryptKeystoreJsonSync({ address, privateKey: key }, passwordBytes(password),
    { ...options, scrypt: { N: 8192 } });
}

export function ethersDecrypt(json, password) {
  return decryptKeystoreJsonSync(json, passwordBytes(password));
}

// The same key file in the wallet's written form: compact, its own key order, no "address".
export function walletForm(ethersJson) {
  const e = JSON.parse(ethersJson);
  const c = e.Crypto;
  return '{"crypto":{"cipher":"aes-128-ctr","cipherparams":{"iv":"' + c.cipherparams.iv +
    '"},"ciphertext":"' + c.ciphertext + '","kdf":"scrypt","kdfparams":{"dklen":32,"n":8192,' +
    '"p":1,"r":8,"salt":"' + c.kdfparams.salt + '"},"mac":"' + c.mac + '"},"id":"' + e.id +
    '","version":3}';
}

// A native transfer signed by viem (which takes nonces up to 2^64 - 1), cross-checked with
// ethers where ethers can hold the nonce. Returns raw transaction, hash and sender.
export async function signNative(key, to, amount, nonce) {
  const tx = { type: 'legacy', chainId: CHAIN_ID, nonce, gasPrice: 0n, gas: 21000n, to,
    value: amount, data: '0x' };
  const signingHash = keccak256(serializeTransaction(tx));
  const signature = await sign({ hash: signingHash, privateKey: key });
  const raw = serializeTransaction(tx, signature);
  const hash = keccak256(raw);
  const from = await recoverAddress({ hash: signingHash, signature });
  if (from !== privateKeyToAccount(key).address) throw new Error('viem recovers another address');
  if (nonce <= BigInt(Number.MAX_SAFE_INTEGER)) {
    const t = Transaction.from({ type: 0, chainId: CHAIN_ID, nonce: Number(nonce), gasPrice: 0n,
      gasLimit: 21000n, to, value: amount, data: '0x' });
    t.signature = new Wallet(key).signingKey.sign(signingHash);
    if (t.serialized !== raw || t.hash !== hash) throw new Error('ethers and viem disagree');
  }
  return { raw, hash, from: from.toLowerCase() };
}

// The sender of a signed legacy EIP-155 raw transaction, for any 64-bit nonce: ethers decodes
// the RLP (its transaction parser stops at 2^53), viem rebuilds the signing hash and recovers.
export async function recoverNativeSender(raw) {
  const fields = decodeRlp(raw);
  const integer = (i) => (fields[i] === '0x' ? 0n : BigInt(fields[i]));
  const [nonce, gasPrice, gas, value, v] = [0, 1, 2, 4, 6].map(integer);
  const [to, data, r, s] = [3, 5, 7, 8].map((i) => fields[i]);
  const unsigned = serializeTransaction({ type: 'legacy', chainId: Number((v - 35n) / 2n), nonce,
    gasPrice, gas, to, value, data });
  const yParity = Number((v - 35n) % 2n);
  return recoverAddress({ hash: keccak256(unsigned), signature: { r, s, yParity } });
}

// The sign-in message siwe writes for these fields.
export function siweMessage(address, nonce, issuedAt, expirationTime, statement) {
  return new SiweMessage({
    domain: BACKEND_HOST, address: getAddress(address), statement,
    uri: `https://${BACKEND_HOST}`, version: '1', chainId: CHAIN_ID, nonce, issuedAt,
    expirationTime,
  }).prepareMessage();
}

// The EIP-191 signature of ethers, checked against viem's and recovered by both.
export async function signPersonal(key, message) {
  const wallet = new Wallet(key);
  const signature = wallet.signMessageSync(message);
  if (await privateKeyToAccount(key).signMessage({ message }) !== signature) {
    throw new Error('ethers and viem sign differently');
  }
  if (verifyMessage(message, signature) !== wallet.address ||
      await recoverMessageAddress({ message, signature }) !== wallet.address) {
    throw new Error('signature does not recover');
  }
  return signature;
}

// RFC 3339 text of an instant in a given offset (minutes east of UTC) with `digits` fraction
// digits; `extra` digits past the milliseconds change no instant.
export function rfc3339(ms, offsetMinutes, digits, extra = '') {
  const local = new Date(ms + offsetMinutes * 60000);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  let text = `${pad(local.getUTCFullYear(), 4)}-${pad(local.getUTCMonth() + 1)}-` +
    `${pad(local.getUTCDate())}T${pad(local.getUTCHours())}:${pad(local.getUTCMinutes())}:` +
    `${pad(local.getUTCSeconds())}`;
  if (digits > 0) text += '.' + (pad(local.getUTCMilliseconds(), 3) + extra).slice(0, digits);
  if (offsetMinutes === 0) return text + 'Z';
  const abs = Math.abs(offsetMinutes);
  return `${text}${offsetMinutes > 0 ? '+' : '-'}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

export { hexlify };
