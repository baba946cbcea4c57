// Who may open a link, set in the share dialog and changed while it is
// shared: a password, allowed visitor addresses and a time limit.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { windowSuite } from '../support/suite.js';
import { visit } from '../support/world.js';
import { acceptNotice, liveRow, openShareDialog, readState, rowOf, texts } from '../support/steps.js';

const suite = windowSuite();
const T = { timeout: 90_000 };

// A visitor of the link from address `from`, with these extra fields: its answer's status.
const visitAs = async (from, headers = {}) =>
  (await visit(suite.world, 'guarded', '/', 'GET', from, headers)).status;

const basic = (password) => ({ Authorization: `Basic ${Buffer.from(`anyone:${password}`).toString('base64')}` });

test('a password, allowed addresses and a time limit guard the link and change while it is shared', T, async (t) => {
  const { page, window } = await suite.open(t);
  await acceptNotice(page);
  const dialog = await openShareDialog(page);
  await dialog.getByLabel('Local address').fill(String(suite.site.port));
  await dialog.getByLabel('Link name', { exact: true }).fill('guarded');
  await dialog.getByLabel('Password (optional)').fill('open sesame');
  await dialog.getByLabel('Allowed addresses (optional)').fill('127.0.0.2, 127.0.0.3');
  await dialog.getByLabel('Stop sharing after').selectOption({ label: '1 hour' });
  await dialog.getByRole('button', { name: 'Share', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });

  const address = `localhost:${suite.site.port}`;
  const row = await liveRow(page, address, `https://guarded.${suite.world.tunnelDomain}`);
  const badges = await texts(row.locator('.badge'));
  assert.deepEqual(badges.slice(0, 3), ['Live link', 'Password', 'Some addresses only']);
  assert.match(badges[3], /^Ends in (59:[0-5]\d|1:00:00)$/);

  assert.equal(await visitAs('127.0.0.2'), 401);
  assert.equal(await visitAs('127.0.0.2', basic('wrong')), 401);
  assert.equal(await visitAs('127.0.0.2', basic('open sesame')), 200);
  assert.equal(await visitAs('127.0.0.1', basic('open sesame')), 403, 'not an allowed address');
  const { shares } = await readState(page);
  assert.deepEqual([shares[0].password, shares[0].allow, shares[0].for], [true, ['127.0.0.2', '127.0.0.3'], '1h']);
  assert.ok(!JSON.stringify(shares).includes('sesame'));

  // Changed without stopping: the dialog keeps the password unless told.
  await row.getByRole('button', { name: 'Access' }).click();
  const access = page.getByRole('dialog', { name: `Who can open ${address}` });
  const keep = access.getByLabel('Keep the password set before');
  assert.equal(await keep.isChecked(), true);
  assert.equal(await access.getByLabel('Password (optional)').count(), 0);
  assert.equal(await access.getByLabel('Allowed addresses (optional)').inputValue(), '127.0.0.2 127.0.0.3');
  await access.getByLabel('Allowed addresses (optional)').fill('nonsense');
  window.expectRefusal(422, '/api/share');
  await access.getByRole('button', { name: 'Save' }).click();
  await access.getByRole('alert').filter({ hasText: "isn't an address range" }).waitFor();

  await keep.uncheck();
  await access.getByLabel('Allowed addresses (optional)').fill('');
  await access.getByLabel('Stop sharing after').selectOption({ label: 'Until I stop it' });
  await access.getByRole('button', { name: 'Save' }).click();
  await access.waitFor({ state: 'detached' });
  assert.equal(await visitAs('127.0.0.1'), 200);
  await rowOf(page, address).locator('.badge', { hasText: 'Password' }).waitFor({ state: 'detached' });
  assert.deepEqual(await texts(rowOf(page, address).locator('.badge')), ['Live link']);
  const after = (await readState(page)).shares[0];
  assert.deepEqual([after.password, after.allow, after.for, after.ends], [false, [], '', undefined]);
});
