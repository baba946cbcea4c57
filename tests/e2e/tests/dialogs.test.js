// The first-run notice and the share dialog: what they show, what they
// let through, and where their errors appear.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { assertAccessible } from '../support/axe.js';
import { screenshot } from '../support/browser.js';
import { windowSuite } from '../support/suite.js';
import {
  acceptNotice,
  liveRow,
  notice,
  openShareDialog,
  readState,
  rows,
  shareAddress,
  shareDialog,
  submitShare,
  texts,
} from '../support/steps.js';

const suite = windowSuite();
const T = { timeout: 90_000 };

// The page polls its state every second; one more answer means the page
// has had a full round to act on whatever came before.
const nextPoll = (page) => page.waitForResponse((r) => new URL(r.url()).pathname === '/api/state');

test('a first run shows the notice over the main screen, and nothing can be shared until it is accepted', T, async (t) => {
  const home = suite.newHome(t);
  const { page, app, window } = await suite.open(t, { home });
  const dialog = notice(page);
  await dialog.waitFor();
  assert.equal(await dialog.getAttribute('aria-modal'), 'true');
  assert.equal(await dialog.getAttribute('aria-labelledby'), 'notice-title');
  assert.equal(await page.locator('#notice-title').innerText(), 'Before you share');
  assert.equal(
    await dialog.locator('strong').innerText(),
    'Anyone with the link can open your local website while DO Devovu runs. Share it only with people you trust.',
  );
  assert.deepEqual(await texts(dialog.locator('li')), [
    'Nothing on your computer is opened to the internet: DO Devovu connects out to the tunnel server, which serves the link over HTTPS.',
    'Each address gets its own link, the same every time. Stop sharing, or closing DO Devovu, ends it.',
    'phpMyAdmin and server pages stay private.',
  ]);
  const understand = dialog.getByRole('button', { name: 'I understand' });
  assert.equal(await understand.evaluate((b) => b === document.activeElement), true, 'I understand has the focus');
  await assertAccessible(page, 'the notice');
  await screenshot(page, 'notice');

  // The main screen is drawn underneath, but out of reach of pointer and keyboard.
  const shareButton = page.locator('.tn-h button');
  assert.equal(await shareButton.innerText(), 'Share an address');
  const box = await shareButton.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.querySelector('.app').contains(document.activeElement)), false);
  }
  await shareButton.dispatchEvent('click');
  await nextPoll(page);
  assert.equal(await shareDialog(page).count(), 0, 'no share dialog before the notice is accepted');
  assert.equal((await readState(page)).settings.accepted, false);

  const accepted = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/accept');
  await understand.click();
  assert.equal((await accepted).postData(), '{}');
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await readState(page)).settings.accepted, true);
  await openShareDialog(page);

  // The acceptance is saved: the next start of the window goes straight to the main screen.
  window.assertNoErrors();
  await window.close();
  assert.equal((await app.stop()).code, 0);
  const { page: again } = await suite.open(t, { home });
  await again.locator('.tn-h').waitFor();
  assert.equal(await notice(again).count(), 0);
});

test('the share dialog offers common ports, a link name from the Host header and what will happen to the link', T, async (t) => {
  const { page } = await suite.open(t);
  await acceptNotice(page);
  const dialog = await openShareDialog(page);
  assert.equal(await dialog.getAttribute('aria-modal'), 'true');
  assert.equal(await page.locator('#shareTitle').innerText(), 'Share a local address');
  const address = dialog.getByLabel('Local address');
  assert.equal(await address.evaluate((e) => e === document.activeElement), true, 'the address has the focus');
  const pressed = () => texts(dialog.locator('.chip[aria-pressed=true]'));
  assert.deepEqual(await texts(dialog.locator('.chip')), ['80', '8080', '3000', '5173', '8000']);
  assert.deepEqual(await pressed(), ['80']);
  for (const [typed, chips] of [
    ['8080', ['8080']],
    ['http://localhost:8080/', ['8080']],
    ['http://localhost:8080/shop', []],
    ['127.0.0.1:8080', []],
    [':3000', ['3000']],
  ]) {
    await address.fill(typed);
    assert.deepEqual(await pressed(), chips, typed);
  }
  await dialog.getByRole('button', { name: '5173' }).click();
  assert.equal(await address.inputValue(), 'http://localhost:5173');
  assert.deepEqual(await pressed(), ['5173']);

  const host = dialog.getByLabel('Host header (optional)');
  const link = dialog.getByLabel('Link name', { exact: true });
  assert.equal(await host.getAttribute('placeholder'), 'mysite.test');
  await host.fill('My_Site.test');
  assert.equal(await link.inputValue(), 'my-site');
  await host.fill('');
  assert.equal(await link.inputValue(), (await readState(page)).suggest);
  await link.fill('mine');
  await host.fill('other.test');
  assert.equal(await link.inputValue(), 'mine', 'a typed link name stays');

  const status = dialog.locator('.tn-status');
  await status.getByText('A new link is made on the server (0 of 5 used). Pick one of yours to reuse it.').waitFor();
  assert.equal(await dialog.locator('.tn-domain').innerText(), `.${suite.world.tunnelDomain}`);
  await assertAccessible(page, 'the share dialog');
  await screenshot(page, 'share-dialog');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });

  // Once this computer has a link, the dialog knows it by name.
  await shareAddress(page, { target: suite.site.port, link: 'known' });
  await liveRow(page, `localhost:${suite.site.port}`, `https://known.${suite.world.tunnelDomain}`);
  const next = await openShareDialog(page);
  await next.getByLabel('Link name', { exact: true }).fill('known');
  await next
    .locator('.tn-status')
    .getByText('You already have this link (it is in use right now); DO Devovu will use it.')
    .waitFor();
  assert.deepEqual(await next.locator('#shareLinks option').evaluateAll((o) => o.map((e) => e.value)), ['known']);
});

test("the server's refusal of a Host header shows under the Host field", T, async (t) => {
  const { page, window } = await suite.open(t);
  window.expectRefusal(422, '/api/share');
  await acceptNotice(page);
  const dialog = await openShareDialog(page);
  await submitShare(dialog, { target: suite.site.port, host: '-site.test', link: 'refused' });
  const host = dialog.getByLabel('Host header (optional)');

  const field = dialog.locator('.field', { has: page.getByLabel('Host header (optional)') });
  const error = field.getByRole('alert');
  await error.waitFor();
  assert.equal(await error.innerText(), `"-site.test" isn't a host name: use a name like mysite.test`);
  assert.equal(await dialog.getByRole('alert').count(), 1, 'only under its field');
  assert.equal(await host.getAttribute('aria-invalid'), 'true');
  assert.equal(await dialog.getByLabel('Local address').getAttribute('aria-invalid'), null);
  assert.equal(await dialog.getByLabel('Link name', { exact: true }).getAttribute('aria-invalid'), null);
  // What was typed stays, and nothing was shared.
  assert.equal(await host.inputValue(), '-site.test');
  assert.equal(await dialog.getByLabel('Local address').inputValue(), String(suite.site.port));
  assert.deepEqual((await readState(page)).shares, []);
  assert.equal(await rows(page).count(), 0);
});

test('a link name the page refuses is not sent; a name with capitals and spaces is sent tidied', T, async (t) => {
  const { page } = await suite.open(t);
  await acceptNotice(page);
  const starts = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/share' && JSON.parse(r.postData() ?? '{}').Action === 'start') starts.push(r.postDataJSON());
  });
  const dialog = await openShareDialog(page);
  await submitShare(dialog, { target: suite.site.port, link: '-shop' });
  const link = dialog.getByLabel('Link name', { exact: true });

  const error = dialog.locator('.tn-way').getByRole('alert');
  await error.waitFor();
  assert.equal(await error.innerText(), 'Link: lowercase letters, numbers and - only.');
  assert.equal(await link.getAttribute('aria-invalid'), 'true');
  await nextPoll(page);
  assert.deepEqual(starts, [], 'nothing was sent');

  await link.fill('Tidy ');
  await dialog.getByRole('button', { name: 'Share', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  // Anyone may open it, until stopped, unless the dialog says otherwise.
  const open = { Password: '', KeepPassword: false, Allow: '', For: '', NoRewrite: false };
  assert.deepEqual(starts, [{ Action: 'start', Target: String(suite.site.port), Host: '', Tunnel: 'tidy', ...open }]);
  await liveRow(page, `localhost:${suite.site.port}`, `https://tidy.${suite.world.tunnelDomain}`);
});
