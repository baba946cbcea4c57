// Debian's chromium, headless, with a fresh profile and nothing of its own
// going out to the network.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { config } from './config.js';
import { tempFolder } from './processes.js';

export const VIEWPORT = { width: 460, height: 760 };

export function launchBrowser() {
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-sync',
    '--disable-default-apps',
    '--disable-extensions',
    '--no-default-browser-check',
    '--no-proxy-server',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Playwright gives it a new temporary profile; a home of its own keeps
  // whatever else it writes (certificate and font caches) out of the user's.
  const home = tempFolder('browser');
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache') };
  return chromium.launch({ executablePath: config.chromium, headless: true, args, env });
}

// Opens the window's launch link in a new browser context, as the app
// window would be, and collects whatever errors the page reports. `init`
// runs in the page before any of its own scripts.
export async function openWindow(browser, app, { colorScheme = 'light', locale = 'en-US', init } = {}) {
  const context = await browser.newContext({ viewport: VIEWPORT, colorScheme, locale });
  if (init) await context.addInitScript(init);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  // Long enough for a loaded machine, short enough to fail before the test's own limit.
  context.setDefaultTimeout(20_000);
  const page = await context.newPage();
  const problems = [];
  const expected = [];
  page.on('console', (msg) => {
    if (msg.type() !== 'error') return;
    const where = msg.location()?.url ?? '';
    if (expected.some((e) => e.text.test(msg.text()) && where.endsWith(e.url))) return;
    problems.push(`console: ${msg.text()} (${where})`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const window = {
    context,
    page,
    // A refusal the test provokes on purpose: the browser itself logs every
    // answer that isn't a success.
    expectRefusal(status, url) {
      expected.push({ text: new RegExp(`status of ${status}\\b`), url });
    },
    assertNoErrors() {
      assert.deepEqual(problems, [], 'the page reported errors');
    },
    async close() {
      await context.close();
    },
  };
  // As the program opens it: a page on disk that the browser leaves for the
  // launch link, so that the window's cookie must hold across that step.
  const launchPage = path.join(tempFolder('launch'), 'launch.html');
  fs.writeFileSync(
    launchPage,
    `<!doctype html><meta charset=utf-8><meta http-equiv=refresh content="0;url=${app.link}"><title>DO Devovu</title>\n`,
  );
  await page.goto(pathToFileURL(launchPage).href);
  await page.waitForURL(`${app.origin}/`);
  await page.locator('.app').waitFor();
  return window;
}

export async function screenshot(page, name) {
  fs.mkdirSync(config.screenshots, { recursive: true });
  const file = path.join(config.screenshots, `${name}.png`);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: file, animations: 'disabled', caret: 'hide' });
  return file;
}
