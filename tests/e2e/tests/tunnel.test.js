// The public tunnel's panel and the share dialog's link status line, as the
// tunnel server's answers change: links and their limit, switched off, failing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { onEnd, windowSuite } from '../support/suite.js';
import { acceptNotice, liveRow, openShareDialog, readState, rowOf, shareAddress, shareDialog, text, texts } from '../support/steps.js';

const suite = windowSuite();

test('the tunnel panel and the link status line follow what the tunnel server answers', { timeout: 90_000 }, async (t) => {
  const { page, window } = await suite.open(t);
  window.expectRefusal(422, '/api/share');
  onEnd(t, () => suite.world.resetFaults());
  await suite.world.faults({ limit: 1 });
  await acceptNotice(page);
  const { tunnel, domain } = await readState(page);

  const panel = page.locator('.tn-service');
  const refresh = panel.getByRole('button', { name: 'Refresh' });
  const dot = panel.locator('.dot');
  assert.equal(await text(panel.locator('h2')), tunnel);
  await refresh.click();
  await panel.getByText('Links on this computer 0 / 1').waitFor();
  assert.deepEqual(await texts(panel.locator('.tn-figs > *')), ['Ready · free, no account', 'Links on this computer 0 / 1', 'Live now 0']);
  assert.match(await dot.getAttribute('class'), /\bon\b/);

  await shareAddress(page, { target: suite.site.port, link: 'first' });
  await liveRow(page, `localhost:${suite.site.port}`, `https://first.${suite.world.tunnelDomain}`);
  await refresh.click();
  await panel.getByText('Links on this computer 1 / 1').waitFor();
  assert.equal(await text(panel.locator('.tn-figs > *').nth(2)), 'Live now 1');

  // Every link in use: a new name can't be made, one of the user's can.
  const dialog = await openShareDialog(page);
  const link = dialog.getByLabel('Link name', { exact: true });
  const status = dialog.locator('.tn-status');
  await link.fill('second');
  await status.getByText('You have 1 of 1 links. Pick one of yours, or delete one in the server panel.').waitFor();
  assert.doesNotMatch(await status.getAttribute('class'), /field-err/, 'plain text, not a problem');
  await link.fill('first');
  await status.getByText('You already have this link (it is in use right now); DO Devovu will use it.').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  const row = rowOf(page, `localhost:${suite.site.port}`);
  await row.getByRole('button', { name: 'Stop sharing' }).click();
  await row.getByRole('button', { name: 'Share', exact: true }).click();
  await shareDialog(page).locator('.tn-status').getByText('You already have this link; DO Devovu will use it.').waitFor();
  await shareDialog(page).getByRole('button', { name: 'Cancel' }).click();

  // Switched off on the server.
  await suite.world.faults({ tunnels_off: true });
  await refresh.click();
  const alert = panel.getByRole('alert');
  await alert.getByText(`Free links are switched off on ${tunnel} right now. Try again later.`).waitFor();
  assert.match(await dot.getAttribute('class'), /\boff\b/);
  assert.equal(await dot.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(185, 28, 28)');
  const off = await openShareDialog(page);
  await off.locator('.tn-status').getByText('DO Devovu is off on this server: an administrator switches it on in the server panel under Tunnels.').waitFor();
  assert.match(await off.locator('.tn-status').getAttribute('class'), /field-err/);
  assert.equal(await off.locator('.tn-domain').innerText(), '.…');
  await off.getByRole('button', { name: 'Cancel' }).click();

  // The server can't list the links at all.
  await suite.world.faults({ tunnels_off: false, list_error: 'The list is broken today' });
  await refresh.click();
  await alert.getByText(`Can't reach ${domain} right now. Check your internet connection, then Refresh.`).waitFor();
  assert.match(await dot.getAttribute('class'), /\boff\b/);
  const failing = await openShareDialog(page);
  const said = await page.evaluate(() =>
    fetch('/api/share', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"Action":"tunnels"}' }).then((r) => r.json()),
  );
  assert.match(said.error, /The list is broken today/);
  await failing.locator('.tn-status').getByText(said.error, { exact: true }).waitFor();
  assert.match(await failing.locator('.tn-status').getAttribute('class'), /field-err/);
  await failing.getByRole('button', { name: 'Cancel' }).click();

  await suite.world.resetFaults();
  await refresh.click();
  await panel.locator('.tn-figs').waitFor();
  assert.equal(await alert.count(), 0);
  assert.match(await dot.getAttribute('class'), /\bon\b/);
});
