// The main screen as it looks at the app window's size, in the light and
// the dark scheme: colours, fonts, layout, and an accessibility check.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { assertAccessible } from '../support/axe.js';
import { screenshot } from '../support/browser.js';
import { windowSuite } from '../support/suite.js';
import { readState, shareLive, text } from '../support/steps.js';
import { visit } from '../support/world.js';
import { eventually } from '../support/wait.js';

const suite = windowSuite();
const T = { timeout: 90_000 };

// A live address with a few requests in its open request panel: the
// screen with the most on it.
async function busyScreen(t, look) {
  const { page } = await suite.open(t, look);
  const link = look.colorScheme === 'dark' ? 'night' : 'day';
  const { row } = await shareLive(page, suite, link, 'mysite.test');
  for (const path of ['/', '/missing', '/about']) await visit(suite.world, link, path);
  await row.getByRole('button', { name: /^Requests/ }).click();
  await eventually(async () => (await row.locator('.tn-log tbody tr').count()) === 3, { what: 'the requests' });
  // The tunnel panel's count follows the new link on its next call.
  await page.getByRole('button', { name: 'Refresh' }).click();
  await page.locator('.tn-figs').getByText('1 / 5').waitFor();
  return { page, row };
}

const styles = (locator, ...names) =>
  locator.evaluate((e, names) => {
    const s = getComputedStyle(e);
    return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n)]));
  }, names);
const style = async (locator, name) => (await styles(locator, name))[name];

test('the light main screen: warm paper, white cards, the brand colour, Inter and JetBrains Mono', T, async (t) => {
  const { page, row } = await busyScreen(t, { colorScheme: 'light' });

  assert.deepEqual(await styles(page.locator('body'), 'background-color', 'color', 'font-size', 'line-height'), {
    'background-color': 'rgb(246, 242, 239)',
    color: 'rgb(38, 32, 28)',
    'font-size': '14px',
    'line-height': '20.3px',
  });
  assert.match(await style(page.locator('body'), 'font-family'), /^"Inter Variable"/);
  assert.match(await style(row.locator('.tn-log td').first(), 'font-family'), /^"JetBrains Mono Variable"/);
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...new Set([...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family))].sort();
  });
  assert.deepEqual(loaded, ['Inter Variable', 'JetBrains Mono Variable']);

  const state = await readState(page);
  assert.equal(
    await text(page.locator('.tn-intro')),
    `Give a website on this computer a public https:// link on ${state.tunnel} — to show a client, test on your phone or receive webhooks. Free, no account, no router settings.`,
  );
  assert.equal(
    await text(page.locator('.tn-note')),
    `Each one gets its own link, like https://shop.${state.tunnel} — the same one every time. The link works while it is shared and DO Devovu is open. This computer has its own private tunnel key, so only you can use your links.`,
  );
  const footer = page.locator('footer');
  assert.equal(await text(footer.locator('p').first()), 'Anyone with the link can open your local website.');
  const help = footer.getByRole('link', { name: 'Help' });
  assert.deepEqual(
    [await help.getAttribute('href'), await help.getAttribute('target'), await help.getAttribute('rel')],
    [state.docs, '_blank', 'noreferrer'],
  );
  assert.equal(await footer.getByText(`© ${state.company}`).count(), 1);

  const header = page.locator('header.top');
  assert.equal((await header.boundingBox()).height, 52);
  assert.equal(await style(header, 'background-color'), 'rgb(255, 255, 255)');
  assert.equal(await text(header.locator('.word')), 'LV Tunnel');
  assert.equal(await text(header.locator('.word b')), 'LV');
  assert.equal(await text(header.locator('.version')), state.version);
  const mark = await header.locator('svg').boundingBox();
  assert.deepEqual([mark.width, mark.height], [26, 26]);
  assert.equal(await style(page.locator('.tn-list'), 'background-color'), 'rgb(255, 255, 255)');
  assert.deepEqual(await styles(page.getByRole('button', { name: 'Share an address' }), 'background-color', 'color'), {
    'background-color': 'rgb(176, 87, 60)',
    color: 'rgb(255, 255, 255)',
  });
  assert.equal(await style(row.locator('a.tn-link'), 'color'), 'rgb(176, 87, 60)');
  assert.equal(await style(row.locator('.badge'), 'color'), 'rgb(21, 128, 61)');
  assert.equal(await style(page.locator('.tn-service .dot'), 'background-color'), 'rgb(21, 128, 61)');
  assert.equal(await style(row.locator('.tn-log td.s4'), 'color'), 'rgb(151, 90, 6)');

  // Narrower than 560 pixels: a row's actions sit under its text.
  const main = await row.locator('.tn-main').boundingBox();
  const actions = await row.locator('.tn-acts').boundingBox();
  assert.ok(actions.y >= main.y + main.height, 'actions under the text');
  assert.ok(Math.abs(actions.x - main.x) < 1, 'aligned to the start');
  // Nothing sticks out sideways at the window's width.
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 460);

  await assertAccessible(page, 'the main screen with a live address');
  await screenshot(page, 'main-light');
});

test('the dark scheme: dark paper and cards, light text', T, async (t) => {
  const { page, row } = await busyScreen(t, { colorScheme: 'dark' });
  assert.deepEqual(await styles(page.locator('body'), 'background-color', 'color'), {
    'background-color': 'rgb(15, 17, 21)',
    color: 'rgb(229, 231, 235)',
  });
  assert.equal(await style(page.locator('header.top'), 'background-color'), 'rgb(21, 24, 30)');
  assert.equal(await style(page.locator('.tn-list'), 'background-color'), 'rgb(21, 24, 30)');
  assert.equal(await style(row.locator('.badge'), 'color'), 'rgb(74, 222, 128)');
  assert.equal(await style(page.locator(':root'), 'color-scheme'), 'light dark');
  // The primary button keeps its colour in both schemes.
  assert.equal(await style(page.getByRole('button', { name: 'Share an address' }), 'background-color'), 'rgb(176, 87, 60)');

  await assertAccessible(page, 'the dark main screen');
  await screenshot(page, 'main-dark');
});
