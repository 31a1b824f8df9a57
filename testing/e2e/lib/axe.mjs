// axe-core, the accessibility engine, run inside the real window: its source is handed to the
// page through WebDriver's script execution (which runs in the page's world, so the page's
// content policy, which refuses inline scripts, does not stop it).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/// Impacts that fail a check; the lesser ones are listed only.
const FAILING = new Set(['serious', 'critical']);

/// Every finding so far, as `impact rule (where): target`, listed at the end of the run.
const findings = new Map();
process.once('exit', () => {
  if (findings.size === 0) return;
  console.log(`axe-core findings below "serious" (${findings.size}):`);
  for (const [line, places] of findings) console.log(`  ${line}\n    at ${[...places].join(', ')}`);
});

/// The violations axe-core finds in the page as it stands: [{ id, impact, help, targets }].
/// Puts axe-core in the page once.
async function load(app) {
  const loaded = await app.execute("return typeof window.axe === 'object'");
  // The source puts `axe` on the window itself.
  if (!loaded) await app.execute(SOURCE);
}

/// Whether assistive technology meets `element`, as axe-core judges it: in the accessibility
/// tree, neither hidden for everyone nor aria-hidden nor inert.
export async function exposed(app, element) {
  await load(app);
  return app.execute(
    'axe.setup(document); try { return axe.commons.dom.isVisibleToScreenReaders(arguments[0]); } finally { axe.teardown(); }',
    element,
  );
}

export async function axeViolations(app) {
  await load(app);
  return app.executeAsync(
    // Colours read mid-fade are neither theme's: the run waits for running transitions.
    `const done = arguments[0];
     Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {})))
       .then(() => axe.run(document, { resultTypes: ['violations'] })).then(
       (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')) }))),
       (e) => done({ error: String(e) }));`,
  );
}

/// Fails on any serious or critical violation in the page; lists the lesser ones once the run
/// ends, with `where` (the screen, theme and size) among their places.
export async function expectAccessible(app, where) {
  const violations = await axeViolations(app);
  assert.ok(Array.isArray(violations), `axe-core failed to run: ${violations?.error}`);
  const failing = violations.filter((v) => FAILING.has(v.impact));
  for (const v of violations.filter((v) => !FAILING.has(v.impact))) {
    const line = `${v.impact} ${v.id}: ${v.help} [${v.targets.slice(0, 3).join(' | ')}]`;
    if (!findings.has(line)) findings.set(line, new Set());
    findings.get(line).add(where);
  }
  assert.deepEqual(
    failing.map((v) => `${v.impact} ${v.id}: ${v.help} [${v.targets.join(' | ')}]`),
    [],
    `axe-core at ${where}`,
  );
}
