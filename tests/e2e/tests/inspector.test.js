// The request inspector: a request of the request panel in full, with both
// sides of the relay, sent again as it was or edited, copied as a curl
// command and exported as HAR.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';
import { assertAccessible } from '../support/axe.js';
import { screenshot } from '../support/browser.js';
import { windowSuite } from '../support/suite.js';
import { shareLive, text, texts } from '../support/steps.js';
import { eventually } from '../support/wait.js';
import { send, visit } from '../support/world.js';

const suite = windowSuite();
const T = { timeout: 90_000 };

const ORDER = { item: 'tea', qty: 2, tags: ['green', 'loose'], gift: { wrap: true, note: null } };

// Shares the site under `link`, opens its request panel and sends it an
// order as JSON through the public side.
async function withOrder(t, link, extraHeaders = {}, look = {}) {
  const { page, window } = await suite.open(t, look);
  const { row, url } = await shareLive(page, suite, link);
  await row.getByRole('button', { name: /^Requests/ }).click();
  const answer = await send(suite.world, link, {
    target: '/orders?src=shop',
    headers: { 'Content-Type': 'application/json', ...extraHeaders },
    body: JSON.stringify(ORDER),
  });
  assert.equal(answer.status, 201);
  const rows = row.locator('.tn-log tbody tr');
  await rows.first().waitFor();
  return { page, window, row, url, rows };
}

// Opens a row of the request panel, with a click or from the keyboard;
// answers the request in full.
async function openRow(page, tr, { keyboard = false } = {}) {
  if (keyboard) {
    await tr.getByRole('button').focus();
    await page.keyboard.press('Enter');
  } else {
    await tr.click();
  }
  const detail = page.locator('.tn-detail');
  await detail.locator('.tn-facts').waitFor();
  return detail;
}

const headList = (detail, label) =>
  detail.locator('.tn-head').filter({ has: detail.page().getByRole('heading', { name: label, exact: true }) });
const field = (list, name) => list.locator('li').filter({ has: list.page().locator('.tn-hname', { hasText: new RegExp(`^${name}:$`) }) });
const lines = async (locator) => (await locator.innerText()).split('\n').map((l) => l.trim()).filter(Boolean);
const sitePosts = (path) => suite.site.requests.filter((r) => r.method === 'POST' && r.url.startsWith(path));

// The exchange as the window's server reports it, with the page's cookie.
const exchangeOf = (page, seq) =>
  page.evaluate(async (seq) => {
    const { shares } = await (await fetch('/api/state')).json();
    const answer = await fetch('/api/share', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ Action: 'exchange', Name: shares[0].id, Seq: seq }),
    });
    return answer.json();
  }, seq);

test('a JSON request in full: both header sets with the changes marked, pretty JSON and the rewritten Location', T, async (t) => {
  const { page, row, url, rows } = await withOrder(t, 'orders', { Authorization: 'Bearer s3cret', Cookie: 'sid=abc' });
  const local = `localhost:${suite.site.port}`;
  const detail = await openRow(page, rows.first(), { keyboard: true });

  const heading = detail.getByRole('heading', { level: 3 });
  assert.equal(await text(heading), 'POST /orders?src=shop');
  assert.equal(await heading.evaluate((h) => h === document.activeElement), true, 'the request in full has the focus');
  assert.equal(await rows.first().getAttribute('aria-current'), 'true');
  const facts = await texts(detail.locator('.tn-facts > div'));
  assert.equal(facts[0], 'Status 201');
  assert.match(facts[1], /^Duration \d+ ms$/);
  assert.match(facts[2], /^Time \d\d:\d\d:\d\d$/);
  assert.equal(facts[3], 'Visitor 127.0.0.1');

  // The request: the relay gives the site its own Host and says the visitor came over HTTPS.
  const received = headList(detail, 'As received');
  const sent = headList(detail, 'As sent to the site');
  assert.equal(await text(field(received, 'Host')), `Host: orders.${suite.world.tunnelDomain}`);
  assert.equal(await text(field(sent, 'Host')), `Host: ${local} changed`);
  assert.match(await field(sent, 'Host').getAttribute('class'), /\bchanged\b/);
  assert.equal(await text(field(sent, 'X-Forwarded-Proto')), 'X-Forwarded-Proto: https changed');
  assert.equal(await text(field(sent, 'Content-Type')), 'Content-Type: application/json');
  assert.equal(await field(received, 'Host').locator('.tn-change').count(), 0, 'the first list has no marks');

  // Credentials are hidden until asked for, on both sides.
  const auth = field(received, 'Authorization');
  assert.equal(await text(auth), 'Authorization: •••••••• Hidden Show');
  assert.equal(await detail.getByText('s3cret').count(), 0);
  assert.equal(await text(field(sent, 'Cookie')), 'Cookie: •••••••• Hidden Show');
  await auth.getByRole('button', { name: 'Show the value of Authorization' }).click();
  assert.equal(await text(auth), 'Authorization: Bearer s3cret Hide');
  assert.equal(await text(field(sent, 'Authorization')), 'Authorization: •••••••• Hidden Show');

  // The body, pretty and foldable.
  const [requestJson, responseJson] = [detail.locator('.tn-json').nth(0), detail.locator('.tn-json').nth(1)];
  assert.deepEqual(await lines(requestJson), JSON.stringify(ORDER, null, 2).split('\n').map((l) => l.trim()));
  const tags = requestJson.locator('summary', { hasText: '"tags"' });
  await tags.focus();
  await page.keyboard.press('Enter');
  assert.equal(await tags.innerText(), '"tags": […],');
  assert.equal(await requestJson.getByText('"green"').isVisible(), false);
  await tags.click();
  assert.equal(await requestJson.getByText('"green"').isVisible(), true);

  // The answer: the site's own address in Location becomes the public link,
  // and the hop's own fields stay with the hop.
  const fromSite = headList(detail, 'As the site sent them');
  const toVisitor = headList(detail, 'As the visitor got them');
  assert.equal(await text(fromSite.locator('li').first()), 'HTTP/1.1 201 Created');
  assert.equal(await text(field(fromSite, 'Location')), `Location: http://${local}/orders/7`);
  assert.equal(await text(field(toVisitor, 'Location')), `Location: ${url}/orders/7 changed`);
  assert.equal(await text(field(toVisitor, 'Connection')), 'Connection: keep-alive removed');
  assert.match(await field(toVisitor, 'Connection').getAttribute('class'), /\bremoved\b/);
  assert.equal(await text(field(toVisitor, 'Set-Cookie')), 'Set-Cookie: •••••••• Hidden Show');
  assert.deepEqual(JSON.parse((await lines(responseJson)).join('')), { id: 7, order: ORDER });

  await assertAccessible(page, 'a request in full');
  await screenshot(page, 'inspector');

  // Escape closes it and gives the focus back to its row.
  await page.keyboard.press('Escape');
  await detail.waitFor({ state: 'detached' });
  assert.equal(await row.locator('tbody tr').first().locator('button').evaluate((b) => b === document.activeElement), true);
});

test('Replay sends the request to the site once more and lists the replay as one', T, async (t) => {
  const { page, rows } = await withOrder(t, 'again', {}, { colorScheme: 'dark' });
  const detail = await openRow(page, rows.first());
  const before = sitePosts('/orders').length;

  await detail.getByRole('button', { name: 'Replay', exact: true }).click();
  await detail.getByRole('status').filter({ hasText: "Sent again: the site's answer is the newest request in the list." }).waitFor();
  assert.equal(sitePosts('/orders').length, before + 1, 'the site got it once more');
  const again = sitePosts('/orders').at(-1);
  assert.deepEqual(JSON.parse(again.body.toString('utf8')), ORDER);
  assert.equal(again.url, '/orders?src=shop');
  assert.equal(again.host, `localhost:${suite.site.port}`);

  await eventually(async () => (await rows.count()) === 2, { what: 'the replay in the list' });
  const newest = rows.first();
  await newest.locator('.tn-mark', { hasText: 'Replayed' }).waitFor();
  assert.equal(await text(newest.locator('td:nth-child(3)')), 'Replayed /orders?src=shop');
  assert.equal(await rows.nth(1).locator('.tn-mark').count(), 0, 'the visitor’s request is no replay');
  assert.equal(await text(newest.locator('td:nth-child(4)')), '201');

  const replay = await openRow(page, newest);
  await replay.getByText('Sent again from this window.').waitFor();
  assert.equal(await text(replay.getByRole('heading', { level: 3 })), 'POST /orders?src=shop');
  assert.equal(sitePosts('/orders').length, before + 1, 'opening it sends nothing');
  await assertAccessible(page, 'a replay in full, dark');
  await screenshot(page, 'inspector-dark');
});

test('Edit and replay sends the edited request, and shows the refusal of a bad edit next to its field', T, async (t) => {
  const { page, window, rows } = await withOrder(t, 'edited');
  const detail = await openRow(page, rows.first());
  const edit = detail.getByRole('button', { name: 'Edit and replay' });
  await edit.click();
  assert.equal(await edit.getAttribute('aria-expanded'), 'true');
  const form = detail.getByRole('form', { name: 'Edit and replay' });
  const method = form.getByLabel('Method');
  assert.equal(await method.evaluate((e) => e === document.activeElement), true, 'the method has the focus');
  assert.equal(await method.inputValue(), 'POST');
  const path = form.getByLabel('Path');
  assert.equal(await path.inputValue(), '/orders?src=shop');
  const headers = await form.getByLabel('Headers').inputValue();
  assert.match(headers, new RegExp(`^Host: localhost:${suite.site.port}$`, 'm'));
  assert.doesNotMatch(headers, /Content-Length/i, 'the length follows the body');
  const body = form.getByLabel('Body');
  assert.deepEqual(JSON.parse(await body.inputValue()), ORDER);

  // A path that isn't one comes back as the server's words under Path.
  window.expectRefusal(422, '/api/share');
  const before = suite.site.requests.length;
  await path.fill('orders 2');
  await form.getByRole('button', { name: 'Send' }).click();
  const refusal = form.locator('.field-err');
  await refusal.waitFor();
  assert.equal(await text(refusal), 'not a path on the site: it must start with "/" and hold no spaces');
  assert.equal(await path.getAttribute('aria-invalid'), 'true');
  assert.equal(await path.getAttribute('aria-describedby'), await refusal.getAttribute('id'));
  assert.equal(suite.site.requests.length, before, 'nothing reached the site');

  const changed = { ...ORDER, qty: 5, note: 'ünïcode ✓' };
  await path.fill('/orders?src=edit');
  await body.fill(JSON.stringify(changed));
  await form.getByRole('button', { name: 'Send' }).click();
  await form.waitFor({ state: 'detached' });
  assert.equal(await edit.evaluate((e) => e === document.activeElement), true, 'the focus is back on Edit and replay');
  await detail.getByRole('status').waitFor();
  const got = sitePosts('/orders').at(-1);
  assert.equal(got.url, '/orders?src=edit');
  assert.deepEqual(JSON.parse(got.body.toString('utf8')), changed);
  assert.equal(got.headers['content-length'], String(Buffer.byteLength(JSON.stringify(changed))));
  await eventually(async () => (await rows.count()) === 2, { what: 'the edited replay in the list' });
  assert.equal(await text(rows.first().locator('td:nth-child(3)')), 'Replayed /orders?src=edit');
});

test('Copy as curl gives a command for the public link with the visitor’s headers and body, quoted for a shell', T, async (t) => {
  const { page, url, rows } = await withOrder(t, 'curly', { 'X-Quote': "it's \"quoted\" $HOME" });
  const detail = await openRow(page, rows.first());
  await page.evaluate(() => navigator.clipboard.writeText('nothing yet'));
  await detail.getByRole('button', { name: 'Copy as curl' }).click();
  await page.getByRole('status').filter({ hasText: 'Copied' }).waitFor();
  const command = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(command.startsWith(`curl '${url}/orders?src=shop'`), command);

  // The words a shell hands curl, one a line.
  const words = execFileSync('sh', ['-c', `curl() { for w; do printf '%s\\n' "$w"; done; }; ${command}`], { encoding: 'utf8' });
  const args = words.split('\n').slice(0, -1);
  assert.equal(args[0], `${url}/orders?src=shop`);
  const headers = args.filter((_, i) => args[i - 1] === '-H');
  assert.ok(headers.includes('Content-Type: application/json'), headers.join('\n'));
  assert.ok(headers.includes('X-Quote: it\'s "quoted" $HOME'), headers.join('\n'));
  assert.equal(headers.some((h) => /^(host|content-length|connection):/i.test(h)), false, headers.join('\n'));
  assert.equal(args.at(-2), '--data-raw');
  assert.deepEqual(JSON.parse(args.at(-1)), ORDER);
});

test('Export HAR downloads the kept requests as a HAR 1.2 file named after the link', T, async (t) => {
  const { page, row, url, rows } = await withOrder(t, 'archive');
  await visit(suite.world, 'archive', '/missing/page?x=1');
  await eventually(async () => (await rows.count()) === 2, { what: 'both requests' });

  const download = page.waitForEvent('download');
  await row.getByRole('button', { name: 'Export HAR' }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), 'archive.har');
  // Saved from the server as a file that no page may show, never a page of the window's origin.
  const from = new URL(file.url());
  assert.equal(from.origin + from.pathname, `${new URL(page.url()).origin}/api/har`);
  const answer = await page.evaluate(async (url) => Object.fromEntries((await fetch(url)).headers), file.url());
  assert.equal(answer['content-disposition'], 'attachment');
  assert.match(answer['content-security-policy'], /^sandbox;/);
  const har = JSON.parse(fs.readFileSync(await file.path(), 'utf8'));
  assert.equal(har.log.version, '1.2');
  assert.equal(har.log.creator.name, 'DO Devovu');
  const entries = har.log.entries;
  assert.deepEqual(
    entries.map((e) => [e.request.method, e.request.url, e.response.status]),
    [
      ['POST', `${url}/orders?src=shop`, 201],
      ['GET', `${url}/missing/page?x=1`, 404],
    ],
  );
  const [order, missing] = entries;
  assert.deepEqual(JSON.parse(order.request.postData.text), ORDER);
  assert.equal(order.request.postData.mimeType, 'application/json');
  assert.deepEqual(order.request.queryString, [{ name: 'src', value: 'shop' }]);
  assert.equal(order.response.redirectURL, `${url}/orders/7`);
  assert.deepEqual(JSON.parse(Buffer.from(order.response.content.text, 'base64').toString('utf8')), { id: 7, order: ORDER });
  assert.equal(missing.request.postData, undefined);
  assert.equal(Buffer.from(missing.response.content.text, 'base64').toString('utf8'), '<h1>Not here</h1>');
  for (const e of entries) {
    assert.ok(!Number.isNaN(Date.parse(e.startedDateTime)), e.startedDateTime);
    assert.ok(e.request.headers.some((h) => h.name === 'Host'), 'the visitor’s headers');
  }
});

test('a JSON body of one wide level draws a hundred members at a time', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'wide');
  await row.getByRole('button', { name: /^Requests/ }).click();
  // 60,001 bytes: kept whole, so shown as JSON.
  const wide = Array.from({ length: 30_000 }, (_, i) => i % 10);
  const answer = await send(suite.world, 'wide', { target: '/upload', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(wide) });
  assert.equal(answer.status, 200);

  const detail = await openRow(page, row.locator('.tn-log tbody tr').first());
  const json = detail.locator('.tn-json').first();
  await json.waitFor();
  // A hundred members, the "more" line and the closing line.
  assert.equal(await json.locator('.tn-json-line').count(), 102);
  const more = json.getByRole('button', { name: 'Show 100 more (29,900 left)' });
  await more.click();
  await json.getByRole('button', { name: 'Show 100 more (29,800 left)' }).waitFor();
  assert.equal(await json.locator('.tn-json-line').count(), 202);
});

test('a 5 MiB upload keeps its first 64 KiB, says how much more there was, and cannot be replayed as it was', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'upload');
  await row.getByRole('button', { name: /^Requests/ }).click();
  const size = 5 * 1024 * 1024;
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i++) data[i] = (i * 7) & 0xff;
  const answer = await send(suite.world, 'upload', { target: '/upload', headers: { 'Content-Type': 'application/octet-stream' }, body: data });
  assert.equal(answer.body, `${size} bytes\n`);

  const detail = await openRow(page, row.locator('.tn-log tbody tr').first());
  const body = detail.locator('.tn-body').first();
  assert.equal(await text(body.locator('.tn-note')), 'Binary data, 5.2 MB in all. Its first bytes:');
  assert.equal(await text(body.locator('.tn-more')), '… 5.2 MB more not kept');
  const hex = (await body.locator('.tn-hex').innerText()).split('\n');
  assert.equal(hex.length, 64, 'the first 1 KiB, 16 bytes a line');
  assert.equal(hex[0], '00000000  00 07 0e 15 1c 23 2a 31  38 3f 46 4d 54 5b 62 69  |.....#*18?FMT[bi|');

  const x = await exchangeOf(page, 1);
  assert.deepEqual([x.request.body.kept, x.request.body.total, x.request.body.dropped], [65536, size, false]);
  assert.deepEqual(Buffer.from(x.request.body.base64, 'base64'), data.subarray(0, 65536));

  const replay = detail.getByRole('button', { name: 'Replay', exact: true });
  assert.equal(await replay.isDisabled(), true);
  const reason = detail.locator(`[id="${await replay.getAttribute('aria-describedby')}"]`);
  assert.equal(await text(reason), "Its body wasn't kept whole, so it can't be sent again as it was.");
  await assertAccessible(page, 'a large upload in full');
});

// Would leave its mark in the window's storage, were it ever to run as a
// page of the window's origin.
const CANARY =
  '<svg xmlns="http://www.w3.org/2000/svg" onload="localStorage.canary = origin">' +
  '<script>localStorage.canary = origin; fetch("/api/share", { method: "POST", body: "{}" })</script></svg>';
const ascii = (text) => [...Buffer.from(text, 'latin1')];
// The first bytes of each kind the inspector draws, each followed by the canary.
const RASTERS = [
  ['image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['image/jpeg', [0xff, 0xd8, 0xff, 0xe0]],
  ['image/gif', ascii('GIF89a')],
  ['image/webp', [...ascii('RIFF'), 0x40, 0, 0, 0, ...ascii('WEBPVP8 ')]],
  ['image/bmp', ascii('BM')],
  ['image/x-icon', [0, 0, 1, 0, 1, 0]],
  ['image/avif', [0, 0, 0, 20, ...ascii('ftypavif'), 0, 0, 0, 0, ...ascii('mif1')]],
];

test('a visitor’s image opens on its own only as a picture of no origin; an SVG shows as text; no script of theirs runs', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'pictures');
  await row.getByRole('button', { name: /^Requests/ }).click();
  const bodies = [
    ...RASTERS.map(([type, magic]) => [type, Buffer.concat([Buffer.from(magic), Buffer.from(CANARY)])]),
    ['image/svg+xml', Buffer.from(CANARY)],
  ];
  for (const [type, body] of bodies) {
    assert.equal((await send(suite.world, 'pictures', { target: '/upload', headers: { 'Content-Type': type }, body })).status, 200);
  }
  const rows = row.locator('.tn-log tbody tr');
  await eventually(async () => (await rows.count()) === bodies.length, { what: 'every upload' });
  const apiCalls = [];
  page.context().on('request', (r) => r.url().endsWith('/api/share') && r.postData() === '{}' && apiCalls.push(r.url()));

  for (const [i, [type]] of bodies.entries()) {
    const detail = await openRow(page, rows.nth(bodies.length - 1 - i));
    const body = detail.locator('.tn-body').first();
    if (type === 'image/svg+xml') {
      assert.equal(await body.locator('img').count(), 0, 'an SVG is no picture');
      assert.equal(await body.locator('.tn-text').innerText(), CANARY);
    } else {
      // As "Open image in new tab" would, or its address pasted into a tab.
      const src = await body.getByRole('img', { name: 'The body, as an image' }).getAttribute('src');
      const opened = await page.context().newPage();
      await opened.goto(src);
      assert.equal(await opened.evaluate(() => self.origin), 'null', `${type} opens with no origin`);
      await opened.close();
    }
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('canary')), null, 'no visitor script ran');
  assert.deepEqual(apiCalls, [], 'no visitor script called the window');
});

test('a request whose head was cut when kept cannot be replayed as it was, and says why', T, async (t) => {
  const { page } = await suite.open(t);
  const { row } = await shareLive(page, suite, 'heads');
  await row.getByRole('button', { name: /^Requests/ }).click();
  // 90 fields, past the 16 KiB kept of a head: the last ones are lost.
  const headers = Object.fromEntries(Array.from({ length: 89 }, (_, i) => [`X-Field-${i}`, 'f'.repeat(200)]));
  const answer = await send(suite.world, 'heads', { target: '/cut', headers: { ...headers, Cookie: 'sid=late' } });
  assert.equal(answer.status, 200);

  const detail = await openRow(page, row.locator('.tn-log tbody tr').first());
  const replay = detail.getByRole('button', { name: 'Replay', exact: true });
  assert.equal(await replay.isDisabled(), true);
  const reason = detail.locator(`[id="${await replay.getAttribute('aria-describedby')}"]`);
  assert.equal(
    await text(reason),
    "Its headers weren't kept whole, so it can't be sent again as it was. Edit and replay sends what was kept.",
  );
  assert.equal(await detail.getByRole('button', { name: 'Edit and replay' }).isDisabled(), false);
});

test('in Arabic the request in full reads right to left, its headers and bodies left to right', T, async (t) => {
  const { page, rows } = await withOrder(t, 'arabic');
  const arabic = JSON.parse(fs.readFileSync(new URL('../../../frontend/lang/ar.json', import.meta.url), 'utf8'));
  await page.locator('footer select').selectOption('ar');
  await eventually(async () => (await page.evaluate(() => document.documentElement.dir)) === 'rtl', { what: 'right to left' });
  const detail = await openRow(page, rows.first());

  const direction = (locator) => locator.evaluate((e) => getComputedStyle(e).direction);
  assert.equal(await direction(detail), 'rtl');
  assert.equal(await text(detail.getByRole('button', { name: arabic['Edit and replay'] })), arabic['Edit and replay']);
  assert.equal(await detail.getByRole('heading', { name: arabic['Request headers'] }).count(), 1);
  const sent = headList(detail, arabic['As sent to the site']);
  assert.equal(await direction(sent.locator('ul')), 'ltr');
  assert.equal(await text(field(sent, 'Host').locator('.tn-change')), arabic['changed']);
  assert.equal(await direction(detail.locator('.tn-json').first()), 'ltr');
  // The request line reads left to right from the right end of its heading;
  // the close button sits at the left end.
  const heading = detail.getByRole('heading', { level: 3 });
  assert.equal(await direction(heading.locator('bdi')), 'ltr');
  const line = await heading.locator('bdi').boundingBox();
  const box = await heading.boundingBox();
  assert.ok(Math.abs(line.x + line.width - (box.x + box.width)) <= 1, 'the request line starts on the right');
  const close = await detail.getByRole('button', { name: arabic['Close'] }).boundingBox();
  assert.ok(close.x + close.width <= box.x, 'the close button is on the left');

  await assertAccessible(page, 'a request in full in Arabic');
  await screenshot(page, 'inspector-ar');
});
