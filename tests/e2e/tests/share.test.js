// Sharing the local site from the window and following its link: the row's
// states, the request panel, the QR code, copying, opening, stopping and
// removing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { visit } from '../support/world.js';
import { decodeQr } from '../support/qr.js';
import { onEnd, windowSuite } from '../support/suite.js';
import {
  acceptNotice,
  liveRow,
  openShareDialog,
  readState,
  rowOf,
  rows,
  shareAddress,
  shareDialog,
  shareLive,
  submitShare,
  text,
  texts,
} from '../support/steps.js';
import { eventually } from '../support/wait.js';

const suite = windowSuite();
const T = { timeout: 90_000 };

test('a new address with a Host header and a link name goes from Connecting… to Live link', T, async (t) => {
  const { page } = await suite.open(t);
  await acceptNotice(page);
  const { suggest } = await readState(page);

  const dialog = await openShareDialog(page);
  const address = dialog.getByLabel('Local address');
  const link = dialog.getByLabel('Link name', { exact: true });
  assert.equal(await address.inputValue(), 'http://localhost:80');
  assert.equal(await dialog.getByRole('button', { name: '80', exact: true }).getAttribute('aria-pressed'), 'true');
  assert.equal(await link.inputValue(), suggest);

  await address.fill(String(suite.site.port));
  assert.equal(await dialog.locator('.chip.on').count(), 0, 'no common port is named');
  await dialog.getByLabel('Host header (optional)').fill('MySite.test');
  assert.equal(await link.inputValue(), 'mysite', 'the link name follows the Host header until typed');
  await link.fill('shop');

  // The tunnel service holds the client's login until the row has shown it
  // connecting; every badge the row shows is noted as it appears, with the
  // state of the row's main button at that moment.
  await suite.world.faults({ service: 'hold' });
  onEnd(t, () => suite.world.resetFaults());
  await page.evaluate(() => {
    window.seenBadges = [];
    new MutationObserver(() => {
      const badge = document.querySelector('.tn-item .badge');
      const text = badge?.textContent ?? '';
      if (!text || window.seenBadges.at(-1)?.text === text) return;
      const main = [...document.querySelectorAll('.tn-item .tn-acts button')].at(-1);
      window.seenBadges.push({ text, disabled: main.disabled, spinner: !!main.querySelector('.spinner') });
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await dialog.getByRole('button', { name: 'Share', exact: true }).click();
  await shareDialog(page).waitFor({ state: 'detached' });

  const title = `localhost:${suite.site.port} → MySite.test`;
  await rowOf(page, title).locator('.badge', { hasText: 'Connecting…' }).waitFor();
  await suite.world.resetFaults();
  const url = `https://shop.${suite.world.tunnelDomain}`;
  const row = await liveRow(page, title, url);
  const seen = await page.evaluate(() => window.seenBadges);
  assert.deepEqual(seen[0], { text: 'Connecting…', disabled: true, spinner: true });
  assert.deepEqual(seen.at(-1), { text: 'Live link', disabled: false, spinner: false });
  assert.equal(await row.locator('a.tn-link').getAttribute('href'), url);
  assert.equal(await row.locator('a.tn-link').getAttribute('dir'), 'ltr');
  assert.deepEqual(await texts(row.locator('.tn-acts button')), ['Open', 'QR code', 'Requests 0', 'Access', 'Stop sharing']);

  const before = suite.site.requests.length;
  const answer = await visit(suite.world, 'shop', '/hello');
  assert.equal(answer.status, 200);
  assert.match(answer.body, /The local site/);
  const got = suite.site.requests.slice(before);
  assert.deepEqual(got.map((r) => [r.url, r.host]), [['/hello', 'MySite.test']]);
});

test('a share still connecting shows a spinner and its button cannot be clicked', T, async (t) => {
  const { page, window } = await suite.open(t);
  // The tunnel service takes the client's login and never answers it.
  await suite.world.faults({ service: 'silent' });
  onEnd(t, () => suite.world.resetFaults());
  await acceptNotice(page);
  await shareAddress(page, { target: suite.site.port, link: 'slow' });

  const row = rowOf(page, `localhost:${suite.site.port}`);
  await row.locator('.badge', { hasText: 'Connecting…' }).waitFor();
  const main = row.locator('.tn-acts button').last();
  assert.equal(await main.isDisabled(), true);
  assert.equal(await main.getAttribute('aria-busy'), 'true');
  assert.equal(await main.locator('.spinner').count(), 1);
  assert.equal(await row.locator('.tn-acts button').count(), 1, 'no Remove while active, no link buttons yet');
  assert.equal(await row.locator('.tn-sub').innerText(), `Only on this computer · localhost:${suite.site.port}`);
  const { shares } = await readState(page);
  assert.equal(shares[0].status, 'starting');

  // Sharing it again meanwhile is refused with a message of no field: above the buttons.
  window.expectRefusal(422, '/api/share');
  const again = await openShareDialog(page);
  await submitShare(again, { target: suite.site.port, link: 'slow' });
  const refusal = again.locator('[role=alert]:has(+ .dialog-buttons)');
  await refusal.waitFor();
  assert.equal(await refusal.innerText(), `http://localhost:${suite.site.port} is already being connected to its link: wait a moment`);
  assert.equal(await again.locator('[aria-invalid=true]').count(), 0);
  assert.equal(await rows(page).count(), 1);
});

// A program whose data folder has no tunnel client yet, as on a first run.
async function openFirstRun(t) {
  const home = suite.newHome(t);
  fs.rmSync(path.join(home.home, 'tools', 'frpc'));
  return { home, ...(await suite.open(t, { home })) };
}

test('the first share says it is downloading the tunnel client, with the percent, in every language', T, async (t) => {
  const { page } = await openFirstRun(t);
  await suite.world.faults({ download: 'slow', download_ms: 8000 });
  onEnd(t, () => suite.world.resetFaults());
  await acceptNotice(page);
  await page.evaluate(() => {
    window.seenBadges = [];
    new MutationObserver(() => {
      const text = document.querySelector('.tn-item .badge')?.textContent ?? '';
      if (text && window.seenBadges.at(-1) !== text) window.seenBadges.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await shareAddress(page, { target: suite.site.port, link: 'first' });

  const row = rowOf(page, `localhost:${suite.site.port}`);
  await row.locator('.badge', { hasText: /^Downloading the tunnel client… \d+%$/ }).waitFor();
  const [view] = (await readState(page)).shares;
  assert.equal(view.status, 'starting');
  assert.ok(view.download_total > 0 && view.download_bytes <= view.download_total, JSON.stringify(view));
  // Minutes on a slow line: the share can be stopped meanwhile.
  const main = row.locator('.tn-acts button').last();
  assert.equal(await main.isDisabled(), false);
  assert.equal(await text(main), 'Stop sharing');

  const percents = (seen) => seen.map((b) => b.match(/(\d+)\s?%$/)?.[1]).filter(Boolean).map(Number);
  await eventually(async () => new Set(percents(await page.evaluate(() => window.seenBadges))).size >= 2, {
    what: 'the percent to move on',
  });
  await page.locator('footer select').selectOption('de');
  await row.locator('.badge', { hasText: /^Tunnelclient wird heruntergeladen… \d+ %$/ }).waitFor();

  await row.locator('.badge', { hasText: 'Link aktiv' }).waitFor({ timeout: 45_000 });
  const seen = await page.evaluate(() => window.seenBadges);
  const moved = percents(seen);
  assert.deepEqual(moved, [...moved].sort((a, b) => a - b), `the percent only grows: ${seen}`);
  assert.ok(moved.every((p) => p <= 100), seen.join(' | '));
  assert.equal((await readState(page)).shares[0].download_bytes, undefined, 'no download once it is done');
});

test('a download of unknown size shows no percent, and Stop sharing ends it with nothing installed', T, async (t) => {
  const { page, home } = await openFirstRun(t);
  await suite.world.faults({ download: 'slow_unsized', download_ms: 60_000 });
  onEnd(t, () => suite.world.resetFaults());
  await acceptNotice(page);
  await shareAddress(page, { target: suite.site.port, link: 'unsized' });

  const row = rowOf(page, `localhost:${suite.site.port}`);
  await row.locator('.badge', { hasText: 'Downloading the tunnel client…' }).waitFor();
  assert.equal(await text(row.locator('.badge')), 'Downloading the tunnel client…');
  await eventually(async () => (await readState(page)).shares[0].download_bytes > 0, { what: 'the first bytes' });
  const [view] = (await readState(page)).shares;
  assert.equal(view.download_total, undefined, JSON.stringify(view));

  const asked = Date.now();
  await row.getByRole('button', { name: 'Stop sharing' }).click();
  // Never online, so nothing was remembered of it either.
  await row.waitFor({ state: 'detached' });
  assert.deepEqual((await readState(page)).shares, []);
  // The row goes as the stop begins; the download's file when it has ended.
  const tools = path.join(home.home, 'tools');
  await eventually(() => fs.readdirSync(tools).length === 0, { what: 'nothing installed, nothing left behind' });
  assert.ok(Date.now() - asked < 10_000, `stopped after ${Date.now() - asked} ms`);
});

test('a share that fails shows the reason, Share and Remove; Share asks only for the link', T, async (t) => {
  const { page } = await suite.open(t);
  await suite.world.faults({ service: 'refuse' });
  onEnd(t, () => suite.world.resetFaults());
  await acceptNotice(page);
  await shareAddress(page, { target: suite.site.port, link: 'broken' });

  const row = rowOf(page, `localhost:${suite.site.port}`);
  const reason = row.getByRole('alert');
  await reason.waitFor({ timeout: 45_000 });
  const { shares } = await readState(page);
  assert.equal(shares[0].status, 'error');
  assert.equal(await reason.innerText(), shares[0].error, "the server's words, untouched");
  assert.equal(await row.locator('.badge').count(), 0);
  assert.deepEqual(await texts(row.locator('.tn-acts button')), ['Remove', 'Share']);

  await row.getByRole('button', { name: 'Share', exact: true }).click();
  const again = shareDialog(page);
  await again.waitFor();
  assert.equal(await again.getByRole('heading').innerText(), `Share localhost:${suite.site.port}`);
  assert.equal(await again.getByLabel('Local address').count(), 0);
  assert.equal(await again.getByLabel('Host header (optional)').count(), 0);
  assert.equal(await again.getByLabel('Link name', { exact: true }).inputValue(), 'broken');
  await again.getByRole('button', { name: 'Cancel' }).click();
  await again.waitFor({ state: 'detached' });
});

test('requests through the link show in the request panel, newest first, with their count', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'visits');

  const toggle = row.getByRole('button', { name: /^Requests/ });
  await toggle.click();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  const panel = row.locator('.tn-log');
  assert.deepEqual(await panel.locator('th').allInnerTexts(), ['TIME', 'METHOD', 'PATH', 'STATUS', 'DURATION']);
  await panel.getByText('Requests appear here when visitors open your link.').waitFor();

  for (const path of ['/first', '/missing', '/third']) await visit(suite.world, 'visits', path);
  const body = panel.locator('tbody tr');
  await eventually(async () => (await body.count()) === 3, { what: 'three requests in the panel' });
  assert.deepEqual(await body.locator('td:nth-child(3)').allInnerTexts(), ['/third', '/missing', '/first']);
  assert.deepEqual(await body.locator('td:nth-child(2)').allInnerTexts(), ['GET', 'GET', 'GET']);
  assert.deepEqual(await body.locator('td:nth-child(4)').allInnerTexts(), ['200', '404', '200']);
  assert.deepEqual(await body.locator('td:nth-child(4)').evaluateAll((cells) => cells.map((c) => c.className)), ['s2', 's4', 's2']);
  for (const cell of await body.locator('td:nth-child(5)').allInnerTexts()) assert.match(cell, /^\d+ ms$/);
  for (const cell of await body.locator('td:nth-child(1)').evaluateAll((cells) => cells.map((c) => c.textContent))) {
    assert.match(cell, /^\d\d:\d\d:\d\d$/);
  }
  const cut = await body.locator('td:not(.path)').evaluateAll((cells) => cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent));
  assert.deepEqual(cut, [], 'only a path may be cut short');
  assert.equal(await panel.getByText('Requests appear here when visitors open your link.').count(), 0);
  await eventually(async () => (await text(toggle)) === 'Requests 3', { what: 'the count of 3' });

  await visit(suite.world, 'visits', '/fourth?x=1');
  await eventually(async () => (await body.count()) === 4, { what: 'the fourth request' });
  assert.equal(await body.first().locator('td:nth-child(3)').innerText(), '/fourth?x=1');
  await eventually(async () => (await text(toggle)) === 'Requests 4', { what: 'the count of 4' });

  await toggle.click();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
  await panel.waitFor({ state: 'detached' });
});

test('with 250 requests the panel keeps the newest 200 and counts all 250', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'many');
  const toggle = row.getByRole('button', { name: /^Requests/ });
  await toggle.click();
  for (let i = 1; i <= 250; i++) assert.equal((await visit(suite.world, 'many', `/r/${i}`)).status, 200);
  await eventually(async () => (await text(toggle)) === 'Requests 250', { what: 'the count of 250' });
  const paths = row.locator('.tn-log tbody td:nth-child(3)');
  await eventually(async () => (await paths.first().innerText()) === '/r/250', { what: 'the newest request on top' });
  const shown = await paths.allInnerTexts();
  assert.equal(shown.length, 200);
  assert.deepEqual(shown, Array.from({ length: 200 }, (_, i) => `/r/${250 - i}`));
});

test('a lost tunnel connection shows Reconnecting… with the link kept, then Live link again', T, async (t) => {
  const { page } = await suite.open(t);
  const { row, url } = await shareLive(page, suite, 'flaky');
  // The service stays away until the test lets it back.
  await suite.world.faults({ service: 'refuse' });
  onEnd(t, () => suite.world.resetFaults());
  await suite.world.drop('flaky');

  const badge = row.locator('.badge', { hasText: 'Reconnecting…' });
  await badge.waitFor({ timeout: 30_000 });
  assert.match(await badge.getAttribute('class'), /\bwait\b/);
  assert.equal(await row.locator('a.tn-link').textContent(), url);
  assert.deepEqual(await texts(row.locator('.tn-acts button')), ['Open', 'QR code', 'Requests 0', 'Access', 'Stop sharing']);

  await suite.world.resetFaults();
  await liveRow(page, `localhost:${suite.site.port}`, url);
  assert.equal((await visit(suite.world, 'flaky', '/back')).status, 200);
});

test('sharing a stopped address again from its row keeps its choices and starts a fresh request log', T, async (t) => {
  const { page } = await suite.open(t);
  const local = `localhost:${suite.site.port} → again.test`;
  const { row, url } = await shareLive(page, suite, 'again', 'again.test');
  const toggle = row.getByRole('button', { name: /^Requests/ });
  await toggle.click();
  for (const path of ['/one', '/two']) await visit(suite.world, 'again', path);
  await eventually(async () => (await text(toggle)) === 'Requests 2', { what: 'two requests' });

  await row.getByRole('button', { name: 'Stop sharing' }).click();
  await row.getByRole('button', { name: 'Remove' }).waitFor();
  await row.getByRole('button', { name: 'Share', exact: true }).click();
  const dialog = shareDialog(page);
  await dialog.waitFor();
  assert.equal(await page.locator('#shareTitle').innerText(), `Share localhost:${suite.site.port}`);
  const link = dialog.getByLabel('Link name', { exact: true });
  assert.equal(await link.inputValue(), 'again');
  assert.equal(await link.evaluate((e) => e === document.activeElement), true, 'the link name has the focus');
  await dialog.getByRole('button', { name: 'Share', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });

  await liveRow(page, local, url);
  // The request panel was left open: it shows again, empty, counting anew.
  const panel = row.locator('.tn-log');
  await panel.getByText('Requests appear here when visitors open your link.').waitFor();
  assert.equal(await text(toggle), 'Requests 0');
  await visit(suite.world, 'again', '/three');
  await eventually(async () => (await text(toggle)) === 'Requests 1', { what: 'the new count' });
  // The row may be drawn after the count.
  const paths = panel.locator('tbody td:nth-child(3)');
  await eventually(async () => (await paths.count()) > 0, { what: 'the new row' });
  assert.deepEqual(await paths.allInnerTexts(), ['/three']);
  assert.deepEqual(suite.site.requests.slice(-1).map((r) => r.host), ['again.test'], 'the Host header was kept');
});

test('the QR code reads as the link', T, async (t) => {
  const { page } = await suite.open(t);
  const { row, url } = await shareLive(page, suite, 'phone');
  const toggle = row.getByRole('button', { name: 'QR code' });
  await toggle.click();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  const code = row.locator('svg.qr');
  await code.waitFor();
  const box = await code.boundingBox();
  assert.deepEqual([box.width, box.height], [176, 176]);
  await row.getByText('Scan with a phone').waitFor();
  assert.equal(await decodeQr(code), url);

  // One panel at a time: the requests replace the code.
  await row.getByRole('button', { name: /^Requests/ }).click();
  await code.waitFor({ state: 'detached' });
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
});

test('Copy link puts the link on the clipboard and says Copied', T, async (t) => {
  const { page } = await suite.open(t);
  const { row, url } = await shareLive(page, suite, 'copied');
  await page.evaluate(() => navigator.clipboard.writeText('nothing yet'));
  await row.getByRole('link', { name: 'Copy link' }).click();
  const toast = page.getByRole('status').filter({ hasText: 'Copied' });
  await toast.waitFor();
  // At the bottom centre of the window, 70 pixels up.
  const box = await toast.boundingBox();
  assert.ok(Math.abs(box.x + box.width / 2 - 230) <= 1, `centred: ${JSON.stringify(box)}`);
  assert.ok(Math.abs(box.y + box.height - 690) <= 1, `70 pixels up: ${JSON.stringify(box)}`);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), url);
  // It goes by itself.
  await toast.waitFor({ state: 'detached', timeout: 10_000 });
});

test('the link and Open ask the program to open the link; the window stays', T, async (t) => {
  const { page, home, app } = await suite.open(t);
  const { row, url } = await shareLive(page, suite, 'opened');
  const pages = page.context().pages().length;
  await row.getByRole('link', { name: url }).click();
  await eventually(() => home.opened().length === 1, { what: 'xdg-open to be run' });
  assert.deepEqual(home.opened(), [url]);
  assert.equal(page.url(), `${app.origin}/`);
  assert.equal(page.context().pages().length, pages, 'the browser opened nothing itself');

  await row.getByRole('button', { name: 'Open' }).click();
  await eventually(() => home.opened().length === 2, { what: 'a second xdg-open' });
  assert.deepEqual(home.opened(), [url, url]);
});

test('Stop sharing leaves the address idle with Share and Remove; Remove takes it away', T, async (t) => {
  const { page, app } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'stopped', 'mysite.test');
  await row.getByRole('button', { name: 'Stop sharing' }).click();

  const local = `localhost:${suite.site.port} → mysite.test`;
  await row.getByText(`Only on this computer · ${local}`).waitFor();
  assert.equal(await row.locator('.badge').count(), 0);
  assert.equal(await row.locator('a').count(), 0, 'no link while idle');
  assert.deepEqual(await texts(row.locator('.tn-acts button')), ['Remove', 'Share']);
  assert.match(await row.getByRole('button', { name: 'Share', exact: true }).getAttribute('class'), /\bprimary\b/);
  const before = suite.site.requests.length;
  const answer = await visit(suite.world, 'stopped', '/after');
  assert.notEqual(answer.status, 200);
  assert.equal(suite.site.requests.length, before, 'the site is no longer reached');

  await row.getByRole('button', { name: 'Remove' }).click();
  await row.waitFor({ state: 'detached' });
  assert.equal(await rows(page).count(), 0);
  await page.getByText('No addresses yet').waitFor();
  await page.getByText('Share a local address to give it a public link.').waitFor();
  assert.deepEqual((await readState(page)).shares, []);

  const end = await app.stop();
  assert.equal(end.code, 0);
  assert.equal(end.leftOverClients, 0);
});
