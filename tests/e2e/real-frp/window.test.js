// The window's share through the real frps and frpc: live, a visitor's own
// address in the inspector, the server lost and back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { visit } from '../support/world.js';
import { onEnd, windowSuite } from '../support/suite.js';
import { liveRow, shareLive, text } from '../support/steps.js';
import { eventually } from '../support/wait.js';

const suite = windowSuite({ realFrp: true });
const T = { timeout: 120_000 };

test('a share through the real frp shows its visitors, then Reconnecting… and Live link again when frps is away', T, async (t) => {
  const { page } = await suite.open(t);
  const { row, url } = await shareLive(page, suite, 'real');
  const toggle = row.getByRole('button', { name: /^Requests/ });
  await toggle.click();
  assert.equal((await visit(suite.world, 'real', '/from-afar', 'GET', '127.0.0.2')).status, 200);
  await eventually(async () => (await text(toggle)) === 'Requests 1', { what: 'the visit counted' });
  const tr = row.locator('.tn-log tbody tr').first();
  assert.equal(await tr.locator('td:nth-child(3)').innerText(), '/from-afar');
  await tr.click();
  const detail = page.locator('.tn-detail');
  await detail.locator('.tn-facts').waitFor();
  // frps adds the address it saw; the relay reads it from there.
  assert.ok((await detail.locator('.tn-facts > div').allInnerTexts()).map((f) => f.replace(/\s+/g, ' ')).includes('Visitor 127.0.0.2'));

  await suite.world.faults({ service: 'refuse' });
  onEnd(t, () => suite.world.resetFaults());
  await row.locator('.badge', { hasText: 'Reconnecting…' }).waitFor({ timeout: 30_000 });
  assert.equal(await row.locator('a.tn-link').textContent(), url);
  await suite.world.resetFaults();
  await liveRow(page, `localhost:${suite.site.port}`, url);
  assert.equal((await visit(suite.world, 'real', '/back')).status, 200);
});
