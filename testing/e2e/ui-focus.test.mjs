// Where the focus goes in the real window, read as the engine reports it to assistive
// technology (WebDriver's active element with its computed role and name): through the views of
// the multi-asset transfer dialog, and from the private-token send to its receipt, it never
// reaches the page behind; after a control that goes with its own click it lands on a heading,
// the next control or the field, never on the page's body, nor behind an open dialog; the update
// dialog announces its next status in the region the error left empty. The test build started
// with ZARVO_AUTOMATION_MULTI_ASSET=1 shows the multi-asset workspace; the search of the
// private-token history, and then its send, are reached by starting the same wallet again
// without it. Screenshots of both transfer dialogs' views under artifacts/ui. Runs against the
// local backend on the build's fixed port: one such file at a time.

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
  /// Presses the button `control`, waits for the dialog titled `title` (none: for the dialog to
  /// close) and tells where the focus went.
  const step = async (control, title) => {
    await app.click(await app.findByRole('button', control));
    if (title) await dialogTitled(title);
    else await app.waitFor("document.querySelector('[role=dialog]') === null");
    return { control, ...(await focused()) };
  };
  /// Walks a transfer dialog as a person does: opens it with `opener` on its form titled `form`,
  /// types `fields` ([label, text]), presses each of `steps` ([control, the title it leads to,
  /// the name of its screenshots or none]) and closes it with `closer`. Every focus change while
  /// it is open must stay inside a dialog. Resolves with where each press left the focus.
  const walkTransfer = async ({ opener, form, fields, steps, closer, shots }) => {
    const seen = [await step(opener, form)];
    await app.execute(
      `window.__escaped = [];
       document.addEventListener('focusin', (e) => {
         if (!e.target.closest('[role=dialog]')) window.__escaped.push(e.target.tagName + ' ' + e.target.textContent.trim());
       }, true);`,
    );
    for (const [label, text] of fields) await app.type(await byLabel(app, label), text);
    await bothThemes(`${shots}-form`);
    for (const [control, title, name] of steps) {
      seen.push(await step(control, title));
      if (name) await bothThemes(`${shots}-${name}`);
    }
    assert.deepEqual(await app.execute('return window.__escaped'), []);
    seen.push(await step(closer, null));
    return seen;
  };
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
    const seen = await walkTransfer({
      opener: 'Новый перевод',
      form: 'Новый перевод',
      fields: [['Адрес получателя', RECIPIENT], ['Сумма', '1']],
      steps: [
        ['Проверить реквизиты', 'Проверьте перевод', 'confirmation'],
        ['Изменить реквизиты', 'Новый перевод', null],
        ['Проверить реквизиты', 'Проверьте перевод', null],
        ['Подтвердить и отправить', 'Операция', 'receipt'],
      ],
      closer: 'Готово',
      shots: 'focus-transfer',
    });
    assert.deepEqual(seen, [
      { control: 'Новый перевод', at: 'textbox Адрес получателя', inDialog: true },
      { control: 'Проверить реквизиты', at: 'heading Проверьте перевод', inDialog: true },
      // The fields are disabled while the draft is given up: the title takes the focus.
      { control: 'Изменить реквизиты', at: 'heading Новый перевод', inDialog: true },
      { control: 'Проверить реквизиты', at: 'heading Проверьте перевод', inDialog: true },
      { control: 'Подтвердить и отправить', at: 'heading Операция', inDialog: true },
      { control: 'Готово', at: 'button Новый перевод', inDialog: false },
    ]);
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
    // A new refusal shows and the code field is enabled again.
    const signInRefused =
      "(() => { const a = document.querySelector('[role=alert]'); return a !== null && a !== window.__refused && !document.querySelector('#organization-code').disabled; })()";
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
        settled: signInRefused,
        lands: 'textbox Код подключения',
      },
      {
        control: 'Войти, refused while the receive dialog is open',
        act: async () => {
          // The sign-in waits at the backend while "QR", which stays enabled, opens the dialog.
          await run.backend.control('next', { method: 'POST', path: '/v1/auth/challenge', hold: 'sign-in', ...REFUSAL });
          await app.execute("window.__refused = document.querySelector('[role=alert]')");
          await app.click(await app.findByRole('button', 'Войти'));
          await run.backend.control('arrived', { hold: 'sign-in' });
          await app.click(await app.findByRole('button', 'QR'));
          await app.waitFor("document.querySelector('[role=dialog]') !== null");
          await run.backend.control('release', { hold: 'sign-in' });
        },
        settled: signInRefused,
        lands: 'heading Получить QLN',
      },
      {
        control: 'Очистить поиск',
        act: async () => {
          // The receive dialog the row above left open.
          await app.click(await app.findByRole('button', 'Закрыть окно'));
          await signIn(app);
          // The private-token mode takes an unfinished multi-asset transfer for an earlier
          // version's and refuses to send: the first test's transfer is moved to its end.
          await until(async () => {
            await run.backend.control('advance', {});
            await app.waitFor("!document.querySelector('.ll-sync-refresh').disabled", { timeoutMs: 20000 });
            await app.click(await app.findByRole('button', 'Обновить'));
            await app.waitFor("!document.querySelector('.ll-sync-refresh').disabled", { timeoutMs: 20000 });
            const { wallet } = await app.evaluate("window.__ZARVO__.invoke('wallet_state', {})");
            return wallet.operations.every((op) => op.status === 'confirmed');
          }, { timeoutMs: 60000, what: 'the transfer to be confirmed' });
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

  test('the private-token send hands the focus straight to its receipt; closed, to the heading', async () => {
    // The wallet the table above started again in its private-token mode, on its history.
    await app.click(await app.findByRole('button', 'Портфель'));
    await screen(app, 'Баланс');
    await app.waitFor("!document.querySelector('.ll-action-pill.btn-primary').disabled", { timeoutMs: 20000 });
    const seen = await walkTransfer({
      opener: 'Отправить',
      form: 'Отправить Z',
      fields: [['Получатель', RECIPIENT], ['Сумма', '1']],
      steps: [
        ['Далее', 'Проверьте перевод', 'confirmation'],
        ['Подтвердить', 'Операция', 'receipt'],
      ],
      closer: 'Закрыть',
      shots: 'focus-zarvo',
    });
    assert.deepEqual(seen, [
      { control: 'Отправить', at: 'textbox Получатель', inDialog: true },
      { control: 'Далее', at: 'heading Проверьте перевод', inDialog: true },
      { control: 'Подтвердить', at: 'heading Операция', inDialog: true },
      // The operation, which moves on only when told, disables "Отправить".
      { control: 'Закрыть', at: 'heading Баланс', inDialog: false },
    ]);
  });
});
