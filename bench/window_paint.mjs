// The window's start-up: do-devovu in window mode, and a fresh headless
// chromium (new empty profile each load) opening its launch link. Prints
// what the window loads (sizes raw and gzip -9 of the bytes as served) and
// when it paints (Navigation Timing and Paint Timing), median over the loads.
// Times count from the launch link's navigation start, which takes in its
// redirect to the page, and from the page's load event. With several build
// folders, their loads take turns, so that they meet the same machine.
//
//   node bench/window_paint.mjs BUILD_DIR [BUILD_DIR...]
//   LOADS=9 LANGS="en ar de" CHROMIUM=/usr/bin/chromium node bench/window_paint.mjs build-before build
//
// Everything stays on 127.0.0.1: the program's data is in a temporary
// folder and its HTTPS calls go to a proxy address where nothing listens.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

// playwright-core comes with the window's end-to-end tests.
const require = createRequire(new URL('../tests/e2e/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const binaries = (process.argv.length > 2 ? process.argv.slice(2) : ['build']).map((dir) => path.resolve(dir, 'do-devovu'));
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const loads = Number(process.env.LOADS ?? 7);
const langs = (process.env.LANGS ?? 'en ar').split(/[\s,]+/).filter(Boolean);
// The names the program looks for on the PATH before it opens its window.
const BROWSERS = ['google-chrome', 'google-chrome-stable', 'chromium', 'chromium-browser', 'microsoft-edge',
  'microsoft-edge-stable', 'brave-browser', 'vivaldi', 'xdg-open'];
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const DEAD_PROXY = 'http://127.0.0.1:9';

for (const binary of binaries) {
  if (!fs.existsSync(binary)) {
    console.error(`no ${binary}: build first`);
    process.exit(2);
  }
}

const temps = new Set();
const children = new Set();
const tempFolder = (name) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `dodevovu-bench-${name}-`));
  temps.add(dir);
  return dir;
};
const removeFolder = (dir) => {
  fs.rmSync(dir, { recursive: true, force: true });
  temps.delete(dir);
};
const cleanUp = () => {
  for (const child of children) child.kill('SIGKILL');
  for (const dir of temps) fs.rmSync(dir, { recursive: true, force: true });
};
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));

async function until(check, what, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Starts the program with its language saved and the notice accepted, as
// the end-to-end tests do: it prints its one-time launch link instead of
// opening a browser, and a fake browser on its PATH catches any other try.
async function startApp(binary, lang) {
  const root = tempFolder('app');
  const home = path.join(root, 'home');
  const bin = path.join(root, 'bin');
  fs.mkdirSync(home, { recursive: true });
  fs.mkdirSync(bin);
  fs.mkdirSync(path.join(root, 'user'));
  fs.writeFileSync(path.join(home, 'settings.json'), JSON.stringify({ accepted: true, lang }));
  for (const name of BROWSERS) fs.writeFileSync(path.join(bin, name), '#!/bin/sh\n', { mode: 0o755 });
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (/^(no|http|https|all)_proxy$/i.test(key)) delete env[key];
  }
  Object.assign(env, {
    LV_TUNNEL_HOME: home,
    LV_TUNNEL_NO_WINDOW: '1',
    PATH: `${bin}:${process.env.PATH}`,
    HOME: path.join(root, 'user'),
    XDG_CONFIG_HOME: path.join(root, 'user', '.config'),
    XDG_DATA_HOME: path.join(root, 'user', '.local', 'share'),
    XDG_CACHE_HOME: path.join(root, 'user', '.cache'),
    HTTPS_PROXY: DEAD_PROXY,
    https_proxy: DEAD_PROXY,
    HTTP_PROXY: DEAD_PROXY,
    http_proxy: DEAD_PROXY,
  });
  const child = spawn(binary, [], { env, cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
  children.add(child);
  let out = '';
  let err = '';
  child.stdout.setEncoding('utf8').on('data', (d) => (out += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (err += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const line = await until(() => {
    if (child.exitCode !== null) throw new Error(`do-devovu ended: ${err}`);
    return out.includes('\n') && out.slice(0, out.indexOf('\n'));
  }, 'the launch link');
  const link = /http:\/\/127\.0\.0\.1:\d+\/\?c=[0-9a-f]+$/.exec(line)?.[0];
  if (!link) throw new Error(`no launch link in ${JSON.stringify(line)}`);
  return {
    link,
    async stop() {
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 20_000);
      await exited;
      clearTimeout(timer);
      children.delete(child);
      removeFolder(root);
    },
  };
}

const gzip = (bytes) => zlib.gzipSync(bytes, { level: 9 }).length;

async function measure(binary, lang) {
  const app = await startApp(binary, lang);
  const profile = tempFolder('profile');
  const browserHome = tempFolder('browser');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    args: FLAGS,
    viewport: { width: 460, height: 760 },
    env: { ...process.env, HOME: browserHome, XDG_CONFIG_HOME: path.join(browserHome, '.config'), XDG_CACHE_HOME: path.join(browserHome, '.cache') },
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    // When the window first renders its content, in ms from navigation start.
    await page.addInitScript(() => {
      new MutationObserver((_, observer) => {
        if (!document.querySelector('.app')) return;
        window.appShownAt = performance.now();
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    const bodies = [];
    page.on('response', (response) => {
      const url = new URL(response.url());
      if (url.protocol !== 'http:' || url.pathname.startsWith('/api/') || response.status() !== 200) return;
      bodies.push(response.body().then((b) => ({ path: url.pathname, raw: b.length, gzip: gzip(b) }), () => null));
    });
    await page.goto(app.link);
    // The launch link's own page moves on to the window: the timings are
    // those of the window's page, from its own navigation start.
    await page.waitForURL((url) => url.pathname === '/' && url.search === '');
    // Only the page's own timing entries are awaited: a locator's checks
    // would make the browser lay out the page early, and so move its paint.
    const timing = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const done = () => {
            const paint = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]));
            if (paint['first-contentful-paint'] === undefined) return false;
            const nav = performance.getEntriesByType('navigation')[0];
            resolve({
              fp: paint['first-paint'],
              fcp: paint['first-contentful-paint'],
              app: window.appShownAt,
              responseEnd: nav.responseEnd,
              load: nav.loadEventEnd,
              script: new URL(document.querySelector('script[type=module]').src).pathname,
              lang: document.documentElement.lang,
            });
            return true;
          };
          if (!done()) new PerformanceObserver((_, o) => done() && o.disconnect()).observe({ type: 'paint', buffered: true });
        }),
    );
    // Whatever the page fetches right after its first paint counts too.
    await page.waitForLoadState('networkidle');
    const assets = (await Promise.all(bodies)).filter(Boolean);
    const main = assets.find((a) => a.path === timing.script);
    return {
      ...timing,
      main,
      assets,
      raw: assets.reduce((s, a) => s + a.raw, 0),
      gzip: assets.reduce((s, a) => s + a.gzip, 0),
    };
  } finally {
    await context.close();
    await app.stop();
    removeFolder(profile);
    removeFolder(browserHome);
  }
}

const median = (xs) => {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const kb = (n) => (n / 1024).toFixed(1);
const ms = (n) => (Number.isNaN(n) || n === undefined ? 'n/a' : n.toFixed(0));

console.log(`window start-up, ${loads} loads per build and language (after one not counted), medians`);
console.log('sizes in KiB as served, raw / gzip -9; times in ms from navigation start: the page\'s response end,');
console.log('its load event, first paint, first contentful paint, first render of its content; then FP and FCP after load');
binaries.forEach((b, i) => console.log(`  ${i + 1}: ${b}`));
const rows = [];
for (const lang of langs) {
  const runs = binaries.map(() => []);
  for (const binary of binaries) await measure(binary, lang); // warms the disk cache, not counted
  for (let i = 0; i < loads; i++) {
    // Each round starts with the next build, so that none is always the one
    // that follows another's clean-up.
    for (let k = 0; k < binaries.length; k++) {
      const b = (i + k) % binaries.length;
      runs[b].push(await measure(binaries[b], lang));
      await new Promise((r) => setTimeout(r, 300));
    }
  }
  for (const [b, list] of runs.entries()) {
    const first = list[0];
    if (first.lang !== lang) console.log(`note: build ${b + 1} shows "${first.lang}", not "${lang}"`);
    console.log(`\n${lang}, build ${b + 1}: what the window loaded`);
    for (const a of first.assets) console.log(`  ${a.path.padEnd(56)} ${kb(a.raw).padStart(7)} ${kb(a.gzip).padStart(7)}`);
    const pick = (f) => median(list.map(f));
    rows.push([
      b + 1,
      lang,
      `${kb(first.main.raw)} / ${kb(first.main.gzip)}`,
      `${first.assets.length}: ${kb(first.raw)} / ${kb(first.gzip)}`,
      ms(pick((r) => r.responseEnd)),
      ms(pick((r) => r.load)),
      ms(pick((r) => r.fp)),
      ms(pick((r) => r.fcp)),
      ms(pick((r) => r.app)),
      ms(pick((r) => r.fp - r.load)),
      ms(pick((r) => r.fcp - r.load)),
    ]);
  }
}
const head = ['build', 'lang', 'main script', 'assets loaded', 'page in', 'load', 'FP', 'FCP', 'app shown', 'FP-load', 'FCP-load'];
const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
const line = (cells) => cells.map((c, i) => String(c).padEnd(widths[i])).join('  ').trimEnd();
console.log(`\n${line(head)}`);
for (const r of rows) console.log(line(r));
