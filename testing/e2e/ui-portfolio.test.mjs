// The multi-asset workspace in the real window: the test build started with
// ZARVO_AUTOMATION_MULTI_ASSET=1 opens the wallet without its private-token mode, so the page
// shows the portfolio and the host takes the normal chains against the local backend. The
// portfolio and its operations, the transfer dialog with its account list closed and open, the
// receive dialog once the address is copied and the update dialog after a failed check are each
// shown in both themes at both sizes and checked with axe-core; the filled buttons' colours are
// read in each theme; the update trigger's accessible name is read over its states. Runs against
// the local backend on the build's fixed port: one such file at a time.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  createWallet, expectUpdateTrigger, openWallet, saveBackup, screen, settled, shootEverywhere,
  signIn, until,
} from './lib/wallet.mjs';

const PASSWORD = 'Orchard-kettle-9-amber';
const FEED = '/desktop-updates/zarvo/latest.json';
const WHITE = 'rgb(255, 255, 255)';
/// The copied receive button, the same in both themes.
const COPIED = { fill: 'rgb(20, 135, 91)', text: WHITE };

describe('multi-asset workspace in the real window', () => {
  let run;
  let app;
  const updater = () => app.evaluate("window.__ZARVO__.invoke('updater_state', {})");
  const setTheme = (wanted) => app.execute('document.documentElement.dataset.theme = arguments[0]', wanted);
  const dialogTitled = (title) =>
    app.waitFor(`document.querySelector('.modal-card .modal-title')?.textContent === ${JSON.stringify(title)}`, { timeoutMs: 20000 });
  const closeDialog = async () => {
    await app.click(await app.findByRole('button', 'Закрыть окно'));
    await app.waitFor("document.querySelector('.modal-card') === null");
  };
  /// Copies the address in the open receive dialog; resolves once the button shows it copied.
  const copyAddress = async () => {
    const [button] = [
      ...(await app.findAllByRole('button', 'Скопировать адрес')),
      ...(await app.findAllByRole('button', 'Адрес скопирован')),
    ];
    await app.click(button);
    // The host puts the address on the clipboard first.
    await until(async () => (await app.findAllByRole('button', 'Адрес скопирован')).length === 1,
      { what: 'the copied button' });
  };

  before(async () => {
    // No update feed is served: the page's automatic check fails.
    run = await openWallet(['--demo', '--step-ms', '0', '--draft-polls', '0'], {
      env: { ZARVO_AUTOMATION_MULTI_ASSET: '1' },
    });
    app = run.app;
  });

  after(() => run?.stop());

  test('signs in to the portfolio; it and its operations pass axe-core everywhere', async () => {
    await screen(app, 'Кошелёк Zarvo');
    await createWallet(app, PASSWORD);
    if ((await saveBackup(app)) === 'Вход в сеть') await signIn(app);
    await screen(app, 'Обзор кошелька');
    // The demo's native and group balances, read by the normal chain's refresh.
    await app.waitFor("document.querySelectorAll('.spot-asset-row .spot-balance-primary').length === 2", { timeoutMs: 20000 });
    await shootEverywhere(app, 'portfolio');
    await app.click(await app.findByRole('button', 'Операции'));
    await app.waitFor("document.querySelector('.ll-nav-item.active')?.textContent.includes('Операции')");
    await shootEverywhere(app, 'portfolio-history');
    await app.click(await app.findByRole('button', 'Портфель'));
    await screen(app, 'Обзор кошелька');
  });

  test('the transfer dialog with its account list closed and open', async () => {
    await app.click(await app.findByRole('button', 'Новый перевод'));
    await dialogTitled('Новый перевод');
    await shootEverywhere(app, 'portfolio-send', { direct: true });
    const list = await app.findByRole('combobox', 'Актив и группа');
    const open = async () => {
      if ((await app.execute("return arguments[0].getAttribute('aria-expanded')", list)) !== 'true') await app.click(list);
      await app.findByRole('listbox', 'Актив и группа');
    };
    await shootEverywhere(app, 'portfolio-send-list', { direct: true, prepare: open });
    assert.equal((await app.findAllByRole('option')).length, 2);
    await closeDialog();
  });

  test('the receive dialog once the address is copied', async () => {
    await app.click(await app.findByRole('button', 'Получить'));
    await app.findByRole('dialog', 'Получить QLN');
    // The confirmation fades after a few seconds: each shot copies again, once the previous
    // check is seen to have ended while the button still showed it.
    const stillCopied = async () => assert.equal((await app.findAllByRole('button', 'Адрес скопирован')).length, 1);
    let shots = 0;
    const prepare = async () => {
      if (shots++ > 0) await stillCopied();
      await copyAddress();
    };
    await shootEverywhere(app, 'portfolio-receive-copied', { direct: true, prepare });
    await stillCopied();
    await closeDialog();
  });

  test('filled buttons in each theme: the primary, its hover, the copied receive button, "Макс." under the pointer', async () => {
    const colours = async (element) => {
      await settled(app);
      return app.execute(
        'const s = getComputedStyle(arguments[0]); return { fill: s.backgroundColor, text: s.color };',
        element,
      );
    };
    // The balance link "Макс." fills with the primary colour under the pointer.
    const cases = [
      { theme: 'dark', primary: { fill: 'rgb(107, 92, 230)', text: WHITE }, hover: { fill: 'rgb(91, 73, 223)', text: WHITE },
        maxHover: { fill: 'rgb(107, 92, 230)', text: WHITE } },
      { theme: 'light', primary: { fill: 'rgb(91, 73, 223)', text: WHITE }, hover: { fill: 'rgb(75, 57, 202)', text: WHITE },
        maxHover: { fill: 'rgb(91, 73, 223)', text: WHITE } },
    ];
    const primary = await app.findByRole('button', 'Новый перевод');
    const heading = await app.findByRole('heading', 'Обзор кошелька');
    for (const c of cases) {
      await setTheme(c.theme);
      await app.hover(heading);
      const seen = { theme: c.theme, primary: await colours(primary) };
      await app.hover(primary);
      seen.hover = await colours(primary);
      await app.hover(heading);
      await app.click(await app.findByRole('button', 'Получить'));
      await copyAddress();
      const copy = await app.findByRole('button', 'Адрес скопирован');
      seen.copied = await colours(copy);
      await closeDialog();
      await app.click(primary);
      await dialogTitled('Новый перевод');
      const max = await app.findByRole('button', 'Макс.');
      await app.hover(max);
      seen.maxHover = await colours(max);
      await closeDialog();
      assert.deepEqual(seen, { ...c, copied: COPIED });
    }
    await setTheme('dark');
  });

  test('the update trigger is named by its text and described by the longer wording, in each state', async () => {
    const { currentVersion } = await updater();
    const text = `${currentVersion} · Обновления`;
    // The automatic check, 10 s after the start, failed without a feed.
    await until(async () => (await updater()).status === 'error', { timeoutMs: 30000, what: 'the failed check' });
    await expectUpdateTrigger(app, text, 'Обновления приложения');

    // The next check waits at the backend while the trigger is read.
    await run.backend.control('next', { path: FEED, hold: 'feed' });
    await app.execute("window.__ZARVO__.invoke('updater_check', {}).catch(() => {})");
    await until(async () => (await updater()).status === 'checking', { what: 'the check' });
    await expectUpdateTrigger(app, text, 'Обновления приложения');
    await run.backend.control('release', { hold: 'feed' });
    await until(async () => (await updater()).status === 'error', { timeoutMs: 30000, what: 'the second failure' });
  });

  test('the update dialog in "error" passes axe-core everywhere', async () => {
    assert.equal((await updater()).status, 'error');
    await app.click(await app.findByRole('button', `${(await updater()).currentVersion} · Обновления`));
    await app.findByRole('alert');
    await shootEverywhere(app, 'portfolio-update-error', { direct: true });
    await app.click(await app.findByRole('button', 'Позже'));
    await app.waitFor("document.querySelector('.modal-card') === null");
  });
});
