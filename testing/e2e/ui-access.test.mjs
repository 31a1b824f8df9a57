// The access road in the real window against the local backend, as a person takes it: create a
// wallet, save its backup copy (the file dialog answers with a path in the test's directory),
// lock, unlock with a wrong and then the right password, sign in to an organisation with its
// access code, lock again. Screenshots of each screen in both themes under artifacts/ui, each
// checked by axe-core; focus on each new screen's heading.
// Runs against the local backend on the build's fixed port: one such file at a time.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
  byLabel, createWallet, expectHeadingFocused, openWallet, retype, saveBackup, screen, screenOrAlert,
  shootEverywhere,
} from './lib/wallet.mjs';

const PASSWORD = 'Plum-orchard-42-quiet';
const ACCESS_CODE = '0123456789abcdef0123456789abcdef';

const alertText = async (app) => {
  const alerts = await app.findAllByRole('alert');
  return alerts.length ? app.text(alerts[0]) : null;
};

describe('access road in the real window', () => {
  let run;
  let app;

  before(async () => {
    run = await openWallet(['--demo', '--access-code', ACCESS_CODE]);
    app = run.app;
  });

  after(() => run?.stop());

  test('onboarding refuses a short password, then creates the wallet', async () => {
    await screen(app, 'Кошелёк Zarvo');
    // Each change of screen moves focus to the new screen's heading.
    await expectHeadingFocused(app, 'Кошелёк Zarvo');
    await shootEverywhere(app, 'access-onboarding');
    await app.type(await byLabel(app, 'Пароль'), 'short');
    await app.type(await byLabel(app, 'Повторите пароль'), 'short');
    await app.click(await app.findByRole('button', 'Создать кошелёк'));
    assert.ok(await alertText(app), 'a short password is refused with an alert');
    await screen(app, 'Кошелёк Zarvo');
    for (const label of ['Пароль', 'Повторите пароль']) await retype(app, await byLabel(app, label), '');
    await createWallet(app, PASSWORD);
    await expectHeadingFocused(app, 'Резервная копия');
  });

  test('the backup screen saves the copy where the dialog answered', async () => {
    await shootEverywhere(app, 'access-backup');
    assert.equal(await saveBackup(app), 'Вход в сеть');
    await expectHeadingFocused(app, 'Вход в сеть');
    const copy = fs.readFileSync(run.desktop.answerPath, 'utf8');
    assert.ok(copy.length > 0);
    assert.doesNotMatch(copy, new RegExp(PASSWORD), 'the copy never holds the password');
  });

  test('lock, then a wrong and the right password unlock', async () => {
    await shootEverywhere(app, 'access-sign-in');
    await app.click(await app.findByRole('button', 'Заблокировать'));
    await screen(app, 'Вход в кошелёк');
    await expectHeadingFocused(app, 'Вход в кошелёк');
    await shootEverywhere(app, 'access-unlock');

    await app.type(await byLabel(app, 'Пароль'), `${PASSWORD}x`);
    await app.click(await app.findByRole('button', 'Разблокировать'));
    const refused = await screenOrAlert(app, []);
    assert.ok(refused.alert, 'a wrong password is refused with an alert');
    await screen(app, 'Вход в кошелёк');
    // The banner keeps the card's rhythm under the title.
    const gap = await app.execute(
      "return document.querySelector('[role=alert]').getBoundingClientRect().top - document.querySelector('.auth-title').getBoundingClientRect().bottom",
    );
    assert.equal(Math.round(gap), 16);
    // The field is emptied after each attempt.
    assert.equal(await app.execute('return arguments[0].value', await byLabel(app, 'Пароль')), '');
    await shootEverywhere(app, 'access-unlock-wrong');

    await app.type(await byLabel(app, 'Пароль'), PASSWORD);
    await app.click(await app.findByRole('button', 'Разблокировать'));
    // The automatic sign-in finds the new account unknown: the organisation's code is asked for.
    const seen = await screenOrAlert(app, ['Подключение к организации', 'workspace']);
    assert.equal(seen.heading, 'Подключение к организации', JSON.stringify(seen));
    // This screen puts focus on the code it asks for instead.
    await app.waitFor("document.activeElement === document.querySelector('#organization-code')");
  });

  test('sign-in with a wrong and then the right access code, then lock', async () => {
    await shootEverywhere(app, 'access-organization');
    const code = await byLabel(app, 'Код подключения');
    await app.type(code, 'ffffffffffffffffffffffffffffffff');
    await app.click(await app.findByRole('button', 'Подключиться'));
    await app.waitFor("document.querySelector('[role=alert]') && !document.querySelector('#organization-code').disabled", { timeoutMs: 20000 });
    assert.equal(
      await alertText(app),
      'Код доступа недействителен. Проверьте его или запросите у владельца организации.',
    );
    await retype(app, code, ` ${ACCESS_CODE} `);
    await app.click(await app.findByRole('button', 'Подключиться'));
    const seen = await screenOrAlert(app, ['workspace']);
    assert.equal(seen.heading, 'workspace', JSON.stringify(seen));
    await expectHeadingFocused(app, 'Баланс');
    const log = (await run.backend.control('log')).requests.filter((r) => r.path === '/v1/auth/challenge');
    assert.ok(log.some((r) => r.body.includes(ACCESS_CODE)), 'the trimmed code reached the backend');

    await app.click(await app.findByRole('button', 'Заблокировать'));
    await screen(app, 'Вход в кошелёк');
    await expectHeadingFocused(app, 'Вход в кошелёк');
    assert.equal(await app.execute("return document.querySelector('nav.ll-nav')"), null);
  });
});
