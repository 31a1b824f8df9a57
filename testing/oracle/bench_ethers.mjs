// Times ethers on the inputs of the C++ benchmarks (bench/keystore_bench.cpp and
// bench/signer_bench.cpp): the same key file (key 0x11..11, zero salt, IV and UUID), the same
// native transfer and the same sign-in message.
//   node bench_ethers.mjs
import { Wallet, decryptKeystoreJsonSync } from 'ethers';

import { ethersKeystore, passwordBytes, siweMessage, walletForm } from './oracle.mjs';

const KEY = '0x' + '11'.repeat(32);
const PASSWORD = 'benchmark password';
const zeros = (n) => new Uint8Array(n);

// Awaits each call, so asynchronous signers are timed to completion.
async function time(name, minMs, run) {
  await run();  // warm up
  let iterations = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < BigInt(minMs) * 1000000n) {
    await run();
    ++iterations;
    elapsed = process.hrtime.bigint() - start;
  }
  const perCallUs = Number(elapsed) / iterations / 1000;
  const text = perCallUs >= 1000 ? `${(perCallUs / 1000).toFixed(2)} ms` : `${perCallUs.toFixed(1)} us`;
  console.log(`${name.padEnd(32)} ${text.padStart(12)}  (${iterations} iterations)`);
}

const keystore = walletForm(ethersKeystore(KEY, PASSWORD, { salt: zeros(32), iv: zeros(16),
  uuid: zeros(16) }));
const wallet = new Wallet(KEY);
const tx = { type: 0, chainId: 263031, nonce: 42, gasPrice: 0n, gasLimit: 21000n,
  to: '0x8ba1f109551bd432803012645ac136ddd64dba72', value: 10n ** 18n, data: '0x' };
const message = siweMessage(wallet.address, '0123456789abcdef0123456789abcdef',
  '2026-01-15T12:00:00.000Z', '2026-01-15T12:05:00.000Z', 'Sign in to Zarvo network.');

await time('decryptKeystoreJsonSync', 3000, () => decryptKeystoreJsonSync(keystore, passwordBytes(PASSWORD)));
await time('signTransaction', 3000, () => wallet.signTransaction(tx));
await time('signMessageSync (sign-in)', 3000, () => wallet.signMessageSync(message));
