// The private-token workspace in the real window against the local backend, as a person uses
// it: sign in, see the demo balance, receive (the QR code read back from a screenshot), send a
// transfer, watch its receipt reach "confirmed", open it in the explorer (the desktop's browser
// records the address), find it in the history by a search. Screenshots of each view in both
// themes under artifacts/ui. Runs against the local backend on the build's fixed port: one such
// file at a time.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import jsQR from 'jsqr';
import { PNG } from 'pngjs';

import {
  byLabel, createWallet, openWallet, retype, saveBackup, screen, shootEverywhere, shot, signIn,
  until,
} from './lib/wallet.mjs';

const PASSWORD = 'Harbour-lantern-7-green';
const RECIPIENT = '0x000000000000000000000000000000000000dEaD';
const digits = (text) => text.replace(/[^0-9]/g, '');

/// The QR code in a PNG screenshot, decoded.
function readQr(png) {
  const image = PNG.sync.read(png);
  const code = jsQR(new Uint8ClampedArray(image.data), image.width, image.height);
  return code?.data ?? null;
}

describe('private-token workspace in the real window', () => {
  let run;
  let app;
  const modalText = () => app.execute("return document.querySelector('.modal-card')?.innerText ?? ''");
  const closeModal = async () => {
    await app.click(await app.findByRole('button', 'Закрыть окно'));
    await app.waitFor("document.querySelector('.modal-card') === null");
  };

  before(async () => {
    // Operations move on only when the test advances them.
    run = await openWallet(['--demo', '--step-ms', '0', '--draft-polls', '1']);
    app = run.app;
  });

  after(() => run?.stop());

  test('signs in and shows the demo balance', async () => {
    await screen(app, 'Кошелёк Zarvo');
    await createWallet(app, PASSWORD);
    if ((await saveBackup(app)) === 'Вход в сеть') await signIn(app);
    await app.waitFor("/[0-9]/.test(document.querySelector('.ll-hero-balance')?.textContent ?? '')", { timeoutMs: 20000 });
    const balance = await app.execute("return document.querySelector('.ll-hero-balance').textContent");
    assert.equal(digits(balance), '17500', balance);
    await shootEverywhere(app, 'workspace-balance');
  });

  test('the receive dialog shows the address and a QR code of it', async () => {
    await app.click(await app.findByRole('button', 'Получить'));
    await screenDialog('Получить Z');
    const address = await app.execute("return document.querySelector('.modal-card .address-full').textContent.trim()");
    assert.match(address, /^0x[0-9a-fA-F]{40}$/);
    const file = await shot(app, 'workspace-receive-qr');
    assert.equal(readQr(fs.readFileSync(file)), address);
    await shootEverywhere(app, 'workspace-receive', { direct: true });
    await closeModal();
  });

  /// Waits for the dialog titled `title`.
  async function screenDialog(title) {
    await app.waitFor(`document.querySelector('.modal-card .modal-title')?.textContent === ${JSON.stringify(title)}`, { timeoutMs: 20000 });
  }

  test('sends a transfer and watches its receipt reach confirmed', async () => {
    await app.click(await app.findByRole('button', 'Отправить'));
    await screenDialog('Отправить Z');
    await shootEverywhere(app, 'workspace-send', { direct: true });
    await app.type(await byLabel(app, 'Получатель'), RECIPIENT);
    await app.type(await byLabel(app, 'Сумма'), '12,5');
    await app.click(await app.findByRole('button', 'Далее'));
    await screenDialog('Проверьте перевод');
    const check = await modalText();
    assert.match(check, /12,5/);
    assert.match(check, new RegExp(RECIPIENT, 'i'));
    await shootEverywhere(app, 'workspace-send-check', { direct: true });
    await app.click(await app.findByRole('button', 'Подтвердить'));
    await screenDialog('Операция');
    await app.waitFor("document.querySelector('.modal-card .status-badge') !== null", { timeoutMs: 20000 });
    const status = () => app.execute("return document.querySelector('.modal-card .status-badge')?.textContent");
    const seen = [await status()];
    await shootEverywhere(app, 'workspace-receipt-pending', { direct: true });
    // Each advance moves the operation one state on; the receipt follows the host's view.
    for (let i = 0; i < 3 && (await status()) !== 'Подтверждён'; ++i) {
      await run.backend.control('advance', {});
      await until(async () => (await status()) !== seen.at(-1) && (await status()), { timeoutMs: 20000, what: 'the receipt to move on' });
      seen.push(await status());
    }
    assert.equal(seen.at(-1), 'Подтверждён', seen.join(' → '));
    assert.ok(seen.length >= 2, seen.join(' → '));
    const receipt = await modalText();
    assert.match(receipt, /Исходящий перевод/);
    assert.match(receipt, /−12,5/);
    assert.match(receipt, /Хеш транзакции/);
    await shootEverywhere(app, 'workspace-receipt-confirmed', { direct: true });
  });

  test('opens the confirmed transfer in the explorer', async () => {
    const hash = await app.execute(
      "const dt = [...document.querySelectorAll('.modal-card dt')].find((d) => d.textContent === 'Хеш транзакции'); return dt.nextElementSibling.textContent.trim()",
    );
    assert.equal(run.desktop.opened().length, 0);
    await app.click(await app.findByRole('button', 'Открыть в Blockscout'));
    const opened = await until(() => run.desktop.opened()[0], { timeoutMs: 15000, what: 'the browser to be asked' });
    assert.match(opened, /^https:\/\//);
    assert.ok(opened.endsWith(hash), `${opened} opens ${hash}`);
    await closeModal();
  });

  test('finds the transfer in the history by a search', async () => {
    await app.click(await app.findByRole('button', 'Операции'));
    const search = await app.findByRole('textbox', 'Поиск по операциям');
    const rows = () => app.execute("return [...document.querySelectorAll('.zarvo-row')].map((r) => r.innerText.replace(/\\s+/g, ' '))");
    await until(async () => (await rows()).length >= 2, { what: 'the history rows' });
    await app.type(search, RECIPIENT);
    await until(async () => (await rows()).length === 1, { what: 'one row to match' });
    const [row] = await rows();
    assert.match(row, /Исходящий перевод/);
    assert.match(row, /Подтверждён/);
    await shootEverywhere(app, 'workspace-history-search');
    await retype(app, search, 'no such operation');
    await app.findByText('Ничего не найдено.');
    await app.click(await app.findByRole('button', 'Очистить поиск'));
    await until(async () => (await rows()).length >= 2, { what: 'every row back' });
  });
});
