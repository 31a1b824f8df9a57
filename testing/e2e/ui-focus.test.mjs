// Where the focus goes in the real window, read as the engine reports it to assistive
// technology (WebDriver's active element with its computed role and name): through the views of
// the multi-asset transfer dialog it never leaves the dialog; after a control that goes with its
// own click it lands on a heading, the next control or the field, never on the page's body; the
// update dialog announces its next status in the region the error left empty. The test build
// started with ZARVO_AUTOMATION_MULTI_ASSET=1 shows the multi-asset workspace; the search of the
// private-token history is reached by starting the same wallet again without it. Screenshots of
// the transfer dialog's views under artifacts/ui. Runs against the local backend on the build's
// fixed port: one such file at a time.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  byLabel, createWallet, fakeDesktop, openWallet, saveBackup, screen, screenOrAlert, shot, signIn,
  until,
} from './lib/wallet.mjs';

const PASSWORD = 'Meadow-compass-4-violet';
const RECIPIENT = '0x000000000000000000000000000000000000dEaD';
const FEED = '/desktop-updates/zarvo/latest.json';
/// A refusal the backend gives for a request the test scripts.
const REFUSAL = { status: 503, body: JSON.stringify({ error: { code: 'API_UNAVAILABLE' } }) };

describe('focus in the real window', () => {
  let run;
  let app;

  /// The focused element as assistive technology meets it: "role name", and whether a dialog
  /// holds it.
  const focused = async () => {
    const element = await app.activeElement();
    const [role, name] = [await app.computedRole(element), await app.computedLabel(element)];
    const inDialog = await app.execute("return arguments[0].closest('[role=dialog]') !== null", element);
    return { at: `${role} ${name}`.trim(), inDialog };
  };
  const dialogTitled = (title) =>
    app.waitFor(`document.querySelector('.modal-card .modal-title')?.textContent === ${JSON.stringify(title)}`, { timeoutMs: 20000 });
  const unlockWith = async (password) => {
    await app.type(await byLabel(app, 'Пароль'), password);
    await app.click(await app.findByRole('button', 'Разблокировать'));
  };
  const updater = () => app.evaluate("window.__ZARVO__.invoke('updater_state', {})");
  const bothThemes = async (name) => {
    for (const theme of ['dark', 'light']) {
      await app.execute('document.documentElement.dataset.theme = arguments[0]', theme);
      await shot(app, `${name}-${theme}`);
    }
    await app.execute("document.documentElement.dataset.theme = 'dark'");
  };

  before(async () => {
    // No update feed is served: the page's checks fail. Operations move on only when told.
    run = await openWallet(['--demo', '--step-ms', '0', '--draft-polls', '0'], {
      env: { ZARVO_AUTOMATION_MULTI_ASSET: '1' },
    });
    app = run.app;
    await screen(app, 'Кошелёк Zarvo');
    await createWallet(app, PASSWORD);
    if ((await saveBackup(app)) === 'Вход в сеть') await signIn(app);
    await screen(app, 'Обзор кошелька');
    await app.waitFor("document.querySelectorAll('.spot-asset-row .spot-balance-primary').length === 2", { timeoutMs: 20000 });
  });

  after(() => run?.stop());

  test('the transfer dialog keeps the focus through its views; closed, it hands it back', async () => {
    // Every focus change while a dialog is open, to an element outside it.
    await app.execute(
      `window.__escaped = [];
       document.addEventListener('focusin', (e) => {
         const dialog = document.querySelector('[role=dialog]');
         if (dialog && !dialog.contains(e.target)) window.__escaped.push(e.target.tagName + ' ' + e.target.textContent.trim());
       }, true);`,
    );
    const seen = [];
    const step = async (control, title, act) => {
      await act();
      if (title) await dialogTitled(title);
      else await app.waitFor("document.querySelector('[role=dialog]') === null");
      seen.push({ control, ...(await focused()) });
    };
    await step('Новый перевод', 'Новый перевод', async () => app.click(await app.findByRole('button', 'Новый перевод')));
    await app.type(await byLabel(app, 'Адрес получателя'), RECIPIENT);
    await app.type(await byLabel(app, 'Сумма'), '1');
    await bothThemes('focus-transfer-form');
    await step('Проверить реквизиты', 'Проверьте перевод', async () => app.click(await app.findByRole('button', 'Проверить реквизиты')));
    await bothThemes('focus-transfer-confirmation');
    await step('Изменить реквизиты', 'Новый перевод', async () => app.click(await app.findByRole('button', 'Изменить реквизиты')));
    await step('Проверить реквизиты', 'Проверьте перевод', async () => app.click(await app.findByRole('button', 'Проверить реквизиты')));
    await step('Подтвердить и отправить', 'Операция', async () => app.click(await app.findByRole('button', 'Подтвердить и отправить')));
    await bothThemes('focus-transfer-receipt');
    await step('Готово', null, async () => app.click(await app.findByRole('button', 'Готово')));

    assert.deepEqual(seen, [
      { control: 'Новый перевод', at: 'textbox Адрес получателя', inDialog: true },
      { control: 'Проверить реквизиты', at: 'heading Проверьте перевод', inDialog: true },
      // The fields are disabled while the draft is given up: the title takes the focus.
      { control: 'Изменить реквизиты', at: 'heading Новый перевод', inDialog: true },
      { control: 'Проверить реквизиты', at: 'heading Проверьте перевод', inDialog: true },
      { control: 'Подтвердить и отправить', at: 'heading Операция', inDialog: true },
      { control: 'Готово', at: 'button Новый перевод', inDialog: false },
    ]);
    assert.deepEqual(await app.execute('return window.__escaped'), []);
  });

  test('the update dialog announces the next check in the region the error left empty', async () => {
    // The automatic check, 10 s after the start, failed without a feed.
    await until(async () => (await updater()).status === 'error', { timeoutMs: 30000, what: 'the failed check' });
    await app.click(await app.findByRole('button', `${(await updater()).currentVersion} · Обновления`));
    await app.findByRole('alert');
    const region = async () => {
      const element = await app.findByCss('[role=dialog] [role=status]');
      return {
        role: await app.computedRole(element),
        live: await app.execute("return arguments[0].getAttribute('aria-live')", element),
        text: await app.execute('return arguments[0].textContent', element),
        same: await app.execute('return arguments[0] === window.__updateStatus', element),
      };
    };
    await app.execute("window.__updateStatus = document.querySelector('.modal-card [role=status]')");
    assert.deepEqual(await region(), { role: 'status', live: 'polite', text: '', same: true });

    // The next check waits at the backend while the region is read.
    await run.backend.control('next', { path: FEED, hold: 'feed' });
    await app.click(await app.findByRole('button', 'Проверить обновления'));
    await app.waitFor("window.__updateStatus.textContent === 'Проверяем обновления…'");
    assert.deepEqual(await region(), { role: 'status', live: 'polite', text: 'Проверяем обновления…', same: true });
    await run.backend.control('release', { hold: 'feed' });
    await app.waitFor("window.__updateStatus.textContent === '' && document.querySelector('.update-error') !== null", { timeoutMs: 30000 });
    assert.deepEqual(await region(), { role: 'status', live: 'polite', text: '', same: true });
    await app.click(await app.findByRole('button', 'Позже'));
    await app.waitFor("document.querySelector('[role=dialog]') === null");
  });

  test('a control that goes with its own click hands the focus on, never to the body', async () => {
    const cases = [
      {
        control: 'Все операции',
        act: async () => app.click(await app.findByRole('button', 'Все операции')),
        settled: "document.querySelector('.filter-pills') !== null",
        lands: 'heading Операции',
      },
      {
        control: 'Скрыть уведомление',
        act: async () => {
          await app.click(await app.findByRole('button', 'Портфель'));
          await screen(app, 'Обзор кошелька');
          // A refused refresh sets the page's message; the background refresh may take the
          // scripted refusal first, so the refresh is asked again until the message shows.
          await until(async () => {
            await app.waitFor("!document.querySelector('.ll-sync-refresh').disabled", { timeoutMs: 20000 });
            await run.backend.control('next', { method: 'GET', path: '/v1/profile', ...REFUSAL });
            await app.click(await app.findByRole('button', 'Обновить'));
            await app.waitFor("!document.querySelector('.ll-sync-refresh').disabled", { timeoutMs: 20000 });
            return (await app.findAllByRole('button', 'Скрыть уведомление')).length === 1;
          }, { timeoutMs: 60000, what: 'the page message' });
          await app.click(await app.findByRole('button', 'Скрыть уведомление'));
        },
        settled: "document.querySelector('[aria-label=\"Скрыть уведомление\"]') === null",
        // The first control after the message.
        lands: 'button Получить',
      },
      {
        control: 'Позже, after a lock changed the screen under the update dialog',
        act: async () => {
          await app.click(await app.findByRole('button', `${(await updater()).currentVersion} · Обновления`));
          await dialogTitled('Обновления Zarvo');
          // The idle lock, as the host's view shows it.
          await app.evaluate("window.__ZARVO__.invoke('wallet_lock', {})");
          await app.waitFor("[...document.querySelectorAll('h1')].some((h) => h.textContent === 'Вход в кошелёк')");
          await app.click(await app.findByRole('button', 'Позже'));
        },
        settled: "document.querySelector('[role=dialog]') === null",
        lands: 'heading Вход в кошелёк',
      },
      {
        control: 'Разблокировать, with a wrong password',
        act: async () => {
          await unlockWith('not the password 1');
        },
        settled: "document.querySelector('[role=alert]') !== null && !document.querySelector('#unlock-password').disabled",
        lands: 'textbox Пароль',
      },
      {
        control: 'Войти, refused',
        act: async () => {
          // The sign-in that follows the unlock is refused too, which leaves the sign-in screen.
          await run.backend.control('next', { method: 'POST', path: '/v1/auth/challenge', ...REFUSAL });
          await unlockWith(PASSWORD);
          await screen(app, 'Вход в сеть');
          await run.backend.control('next', { method: 'POST', path: '/v1/auth/challenge', ...REFUSAL });
          await app.execute("window.__refused = document.querySelector('[role=alert]')");
          await app.click(await app.findByRole('button', 'Войти'));
        },
        settled: "(() => { const a = document.querySelector('[role=alert]'); return a !== null && a !== window.__refused && !document.querySelector('#organization-code').disabled; })()",
        lands: 'textbox Код подключения',
      },
      {
        control: 'Очистить поиск',
        act: async () => {
          await signIn(app);
          // The same wallet in its private-token mode, where the history has a search.
          const desktop = fakeDesktop();
          desktop.env.ZARVO_APP_DATA = run.desktop.env.ZARVO_APP_DATA;
          app = await run.relaunch(desktop);
          await screen(app, 'Вход в кошелёк');
          await unlockWith(PASSWORD);
          const seen = await screenOrAlert(app, ['workspace', 'Вход в сеть']);
          if (seen.heading === 'Вход в сеть') await signIn(app);
          await app.click(await app.findByRole('button', 'Операции'));
          const search = await app.findByRole('textbox', 'Поиск по операциям');
          await app.type(search, 'ab');
          await app.click(await app.findByRole('button', 'Очистить поиск'));
        },
        settled: "document.querySelector('.ll-search-clear') === null",
        lands: 'searchbox Поиск по операциям',
      },
    ];
    const landed = [];
    for (const { control, act, settled } of cases) {
      await act();
      await app.waitFor(settled, { timeoutMs: 20000 });
      landed.push({ control, lands: (await focused()).at });
    }
    assert.deepEqual(landed, cases.map(({ control, lands }) => ({ control, lands })));
  });
});
