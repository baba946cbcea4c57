// Choosing a language in the footer: Arabic turns the page right to left,
// while addresses, links and paths keep reading left to right; the choice
// is saved for the next start. Each language's dictionary is a file of its
// own, fetched when the language is chosen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { assertAccessible } from '../support/axe.js';
import { screenshot } from '../support/browser.js';
import { windowSuite } from '../support/suite.js';
import { acceptNotice, readState, shareDialog, shareLive, text } from '../support/steps.js';
import { visit } from '../support/world.js';
import { eventually } from '../support/wait.js';

const suite = windowSuite();
const dictionary = (code) => JSON.parse(fs.readFileSync(new URL(`../../../frontend/lang/${code}.json`, import.meta.url), 'utf8'));
const arabic = dictionary('ar');
const german = dictionary('de');
// The built file of a language's dictionary, e.g. /assets/de-1a2B3c.json.
const dictionaryFile = (code) => new RegExp(`^/assets/${code}-[\\w-]+\\.json$`);
const isDictionary = (code, url) => dictionaryFile(code).test(new URL(url).pathname);

const direction = (locator) => locator.evaluate((e) => getComputedStyle(e).direction);
const root = (page) => page.evaluate(() => ({ lang: document.documentElement.lang, dir: document.documentElement.dir }));

test('Arabic from the footer turns the page right to left, keeps addresses and links left to right, and is kept', { timeout: 90_000 }, async (t) => {
  const home = suite.newHome(t);
  const { page, app, window } = await suite.open(t, { home, locale: 'en-US' });
  const { row, url } = await shareLive(page, suite, 'arabic', 'mysite.test');
  await visit(suite.world, 'arabic', '/some/page?q=1');
  await row.getByRole('button', { name: /^Requests/ }).click();
  await row.locator('.tn-log tbody tr').first().waitFor();
  assert.deepEqual(await root(page), { lang: 'en', dir: 'ltr' });

  const saved = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/lang');
  const fetched = page.waitForResponse((r) => isDictionary('ar', r.url()));
  const language = page.locator('footer select');
  assert.equal(await language.getAttribute('aria-label'), 'Language');
  assert.deepEqual((await language.locator('option').allTextContents()).slice(0, 3), ['English', 'العربية', 'বাংলা']);
  await language.selectOption('ar');
  assert.equal((await fetched).status(), 200);
  assert.deepEqual((await saved).postDataJSON(), { lang: 'ar' });
  await eventually(async () => (await root(page)).dir === 'rtl', { what: 'the page to turn right to left' });
  assert.deepEqual(await root(page), { lang: 'ar', dir: 'rtl' });
  assert.equal(await direction(page.locator('body')), 'rtl');

  // The page's own texts come from the Arabic dictionary.
  assert.equal(await text(page.locator('.tn-h h2')), arabic['Your addresses']);
  assert.equal(await text(page.locator('.tn-h button')), arabic['Share an address']);
  assert.equal(await text(row.locator('.badge')), arabic['Live link']);
  assert.equal(await text(row.locator('.tn-copy')), arabic['Copy link']);
  assert.equal(await language.getAttribute('aria-label'), arabic['Language']);
  // Addresses, links, paths and numbers stay as they are, left to right.
  assert.equal(await text(row.locator('.tn-addr')), `localhost:${suite.site.port} → mysite.test`);
  assert.equal(await direction(row.locator('.tn-addr')), 'ltr');
  assert.equal(await text(row.locator('a.tn-link')), url);
  assert.equal(await direction(row.locator('a.tn-link')), 'ltr');
  const path = row.locator('.tn-log td').filter({ hasText: '/some/page?q=1' });
  assert.equal(await direction(path), 'ltr');
  // The row itself follows the page: its icon comes first on the right.
  const icon = await row.locator('.tn-icon').boundingBox();
  const main = await row.locator('.tn-main').boundingBox();
  assert.ok(icon.x > main.x, 'the icon sits to the right of the text');

  await assertAccessible(page, 'the main screen in Arabic');
  await screenshot(page, 'main-ar');

  // The share dialog in Arabic: the link row reads left to right, and the
  // server's refusal stays in English.
  window.expectRefusal(422, '/api/share');
  await page.locator('.tn-h button').click();
  const dialog = shareDialog(page);
  await dialog.waitFor();
  assert.equal(await text(page.locator('#shareTitle')), arabic['Share {1}'].replace('{1}', arabic['a local address']));
  assert.equal(await direction(dialog.locator('.tn-linkrow')), 'ltr');
  assert.equal(await direction(dialog.locator('#shareTarget')), 'ltr');
  await dialog.locator('#shareTarget').fill(String(suite.site.port + 1));
  await dialog.locator('#shareHost').fill('-site.test');
  await dialog.locator('button[type=submit]').click();
  const error = dialog.locator('.field', { has: page.locator('#shareHost') }).getByRole('alert');
  await error.waitFor();
  assert.equal(await error.innerText(), `"-site.test" isn't a host name: use a name like mysite.test`);
  await dialog.locator('.dialog-buttons button[type=button]').click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await readState(page)).settings.lang, 'ar');

  // A new start of the window chooses the saved language, whatever the browser prefers.
  window.assertNoErrors();
  await window.close();
  assert.equal((await app.stop()).code, 0);
  const { page: again } = await suite.open(t, { home, locale: 'en-US' });
  await again.locator('.tn-h').waitFor();
  assert.deepEqual(await root(again), { lang: 'ar', dir: 'rtl' });
  assert.equal(await again.locator('footer select').inputValue(), 'ar');
  assert.equal(await text(again.locator('.tn-h h2')), arabic['Your addresses']);

  // And back: English turns the page left to right at once.
  await again.locator('footer select').selectOption('en');
  await eventually(async () => (await root(again)).dir === 'ltr', { what: 'the page to turn back' });
  assert.equal(await text(again.locator('.tn-h h2')), 'Your addresses');
});

test('a saved language shows from the first render on, its dictionary fetched apart from the script', { timeout: 60_000 }, async (t) => {
  const home = suite.newHome(t);
  fs.writeFileSync(path.join(home.home, 'settings.json'), JSON.stringify({ accepted: true, lang: 'de' }), { mode: 0o600 });
  // Every text the heading shows, from the page's first render on.
  const init = () => {
    window.headings = [];
    new MutationObserver(() => {
      const heading = document.querySelector('.tn-h h2');
      if (heading && window.headings.at(-1) !== heading.textContent) window.headings.push(heading.textContent);
    }).observe(document, { childList: true, subtree: true, characterData: true });
  };
  const { page } = await suite.open(t, { home, locale: 'en-US', init });
  await page.locator('.tn-h h2', { hasText: german['Your addresses'] }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.headings), [german['Your addresses']]);
  assert.deepEqual(await root(page), { lang: 'de', dir: 'ltr' });
  assert.equal(await page.locator('footer select').inputValue(), 'de');
  assert.equal(await text(page.locator('footer p')), german['Anyone with the link can open your local website.']);

  const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
  assert.equal(loaded.filter((url) => /\.json$/.test(new URL(url).pathname)).length, 1, loaded.join(' '));
  assert.ok(loaded.some((url) => isDictionary('de', url)), loaded.join(' '));
  const script = await page.evaluate(() => fetch(document.querySelector('script[type=module]').src).then((r) => r.text()));
  assert.ok(script.includes('Share a local address to give it a public link.'), 'English is built into the script');
  assert.ok(!script.includes(german['Share a local address to give it a public link.']), 'German is not');
});

test('a dictionary that cannot be fetched leaves the page in its language, unsaved; the next choice loads it', { timeout: 60_000 }, async (t) => {
  const { page, window } = await suite.open(t, { locale: 'en-US' });
  await acceptNotice(page);
  const language = page.locator('footer select');
  const saves = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/lang') saves.push(r.postDataJSON());
  });
  let refused = 0;
  await page.route((url) => isDictionary('de', url.href), (route) => {
    refused++;
    window.expectRefusal(503, new URL(route.request().url()).pathname);
    return route.fulfill({ status: 503, body: 'unavailable' });
  });
  await language.selectOption('de');
  await eventually(async () => refused === 1 && (await language.inputValue()) === 'en', { what: 'the list to go back to English' });
  assert.deepEqual(await root(page), { lang: 'en', dir: 'ltr' });
  assert.equal(await text(page.locator('.tn-h h2')), 'Your addresses');

  await page.unrouteAll();
  await language.selectOption('de');
  await page.locator('.tn-h h2', { hasText: german['Your addresses'] }).waitFor();
  assert.deepEqual(await root(page), { lang: 'de', dir: 'ltr' });
  // The request is seen when sent; the program has saved it only once it answers.
  await eventually(async () => (await readState(page)).settings.lang === 'de', { what: 'the choice to be saved' });
  assert.deepEqual(saves, [{ lang: 'de' }]);
});
