// What the backend checks with ethers: the sign-in message and its EIP-191 signature, the native
// raw transaction, the forwarded group transfer (EIP-712) and the two private-token signatures
// (EIP-712 transfer digest and approval).
import {
  Interface, Signature, Transaction, TypedDataEncoder, getAddress, keccak256, randomBytes,
  recoverAddress, verifyMessage, verifyTypedData,
} from 'ethers';

export const CHAIN_ID = 263031;
export const Z_TOKEN = '0x5a1e7c0de0b7a2c4f6e8d9b3a1c5e7f9d2b4a6c8';
export const STATEMENT = 'Sign in to Zarvo network.';

const COIN_TYPES = {
  Transfer: [{ name: 'inputs', type: 'Coin[]' }, { name: 'outputs', type: 'Coin[]' }],
  Coin: [
    { name: 'salt', type: 'bytes32' }, { name: 'owner', type: 'address' },
    { name: 'amount', type: 'uint256' },
  ],
};
const APPROVAL_TYPES = {
  ZarvoApproval: [
    { name: 'operationId', type: 'bytes16' }, { name: 'expiresAt', type: 'uint64' },
    { name: 'stateDigest', type: 'bytes32' },
  ],
};
const FORWARD_TYPES = {
  ForwardRequest: [
    { name: 'from', type: 'address' }, { name: 'to', type: 'address' },
    { name: 'value', type: 'uint256' }, { name: 'gas', type: 'uint256' },
    { name: 'nonce', type: 'uint256' }, { name: 'deadline', type: 'uint48' },
    { name: 'data', type: 'bytes' },
  ],
};
const TOKEN = new Interface(['function transfer(address to, uint256 amount)']);

export const hex = (bytes) => '0x' + Buffer.from(bytes).toString('hex');
export const randomWord = () => hex(randomBytes(32));

// The EIP-4361 text the wallet agrees to sign: the domain is the backend's host name, without a
// port, and so is the URI's host.
export function siweMessage({ host, address, nonce, issuedAt, expirationTime }) {
  return [
    `${host} wants you to sign in with your Ethereum account:`,
    getAddress(address), '', STATEMENT, '', `URI: https://${host}`, 'Version: 1',
    `Chain ID: ${CHAIN_ID}`, `Nonce: ${nonce}`, `Issued At: ${issuedAt}`,
    `Expiration Time: ${expirationTime}`,
  ].join('\n');
}

// The lower-case address that signed the personal message, or null for a malformed signature.
export function siweSigner(message, signature) {
  try {
    return verifyMessage(message, signature).toLowerCase();
  } catch {
    return null;
  }
}

// Sender, recipient, amount, nonce and hash of a signed legacy transaction of this chain, or null
// when it does not parse, belongs to another chain or is not a plain transfer.
export function nativeTransfer(raw) {
  try {
    const tx = Transaction.from(raw);
    if (tx.type !== 0 || tx.chainId !== BigInt(CHAIN_ID) || !tx.from || !tx.to) return null;
    if (tx.gasPrice !== 0n || tx.gasLimit !== 21000n || tx.data !== '0x') return null;
    return { from: tx.from.toLowerCase(), recipient: tx.to.toLowerCase(), amount: tx.value,
      nonce: BigInt(tx.nonce), hash: keccak256(raw) };
  } catch {
    return null; // unreadable, or a signature from which no key can be recovered
  }
}

// Checks a forwarded group transfer ({from, to, value, gas, nonce, deadline, data, signature})
// against the group; returns {recipient, amount} or null.
export function forwardedTransfer(request, group) {
  try {
    const message = { from: request.from, to: request.to, value: BigInt(request.value),
      gas: BigInt(request.gas), nonce: BigInt(request.nonce),
      deadline: BigInt(request.deadline), data: request.data };
    const domain = { name: 'QuendalPente:' + group.id, version: '1', chainId: CHAIN_ID,
      verifyingContract: group.forwarder };
    const signer = verifyTypedData(domain, FORWARD_TYPES, message, request.signature);
    if (signer.toLowerCase() !== request.from.toLowerCase()) return null;
    if (request.to.toLowerCase() !== group.token || message.value !== 0n) return null;
    const [recipient, amount] = TOKEN.decodeFunctionData('transfer', request.data);
    return { recipient: recipient.toLowerCase(), amount };
  } catch {
    return null;
  }
}

// The transfer digest the wallet signs for these coins ({salt, owner, amount} with decimal
// amounts) and the approval digest that binds the operation, its expiry and that digest.
export function notoDigests(operationId, expiresAt, inputs, outputs) {
  const coin = (c) => ({ salt: c.salt, owner: c.owner, amount: BigInt(c.amount) });
  const transfer = TypedDataEncoder.hash(
    { name: 'noto', version: '0.0.1', chainId: CHAIN_ID, verifyingContract: Z_TOKEN },
    COIN_TYPES, { inputs: inputs.map(coin), outputs: outputs.map(coin) });
  const approval = TypedDataEncoder.hash(
    { name: 'Zarvo', version: '1', chainId: CHAIN_ID, verifyingContract: Z_TOKEN },
    APPROVAL_TYPES,
    { operationId: '0x' + operationId.replaceAll('-', ''), expiresAt, stateDigest: transfer });
  return { transfer, approval };
}

// Whether `signature` ("0x", r, s, v of 0 or 1) over `digest` was made by `address`.
export function signedBy(digest, signature, address) {
  try {
    if (!/^0x[0-9a-f]{128}0[01]$/.test(signature)) return false;
    return recoverAddress(digest, Signature.from(signature)).toLowerCase() === address;
  } catch {
    return false;
  }
}
