// Resident memory of do-devovu once it has settled: in the terminal with
// one link online, and in window mode with five shares live. Prints the
// total (Rss and Pss of /proc/PID/smaps_rollup) and what each mapping
// costs, largest first. Uses the window tests' stand-in world and browser.
//
//   node bench/memory.mjs            (build/ by default; DODEVOVU_BUILD_DIR)
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startApp } from '../tests/e2e/support/app.js';
import { launchBrowser, openWindow } from '../tests/e2e/support/browser.js';
import { config } from '../tests/e2e/support/config.js';
import { start, stop } from '../tests/e2e/support/processes.js';
import { startSite } from '../tests/e2e/support/site.js';
import { acceptNotice, liveRow, shareAddress } from '../tests/e2e/support/steps.js';
import { eventually } from '../tests/e2e/support/wait.js';
import { startWorld } from '../tests/e2e/support/world.js';

const SETTLE_MS = 3000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rollup(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  return { rss: kb('Rss'), pss: kb('Pss'), anon: kb('Anonymous'), privateDirty: kb('Private_Dirty') };
}

// Resident kB per mapped file or kind of anonymous memory.
function byMapping(pid) {
  const sizes = new Map();
  let name = '';
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      name = head[1] ? path.basename(head[1]) : '[anonymous]';
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss) sizes.set(name, (sizes.get(name) ?? 0) + Number(rss[1]));
  }
  return [...sizes.entries()].sort((a, b) => b[1] - a[1]);
}

function libraries(pid) {
  const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
  return new Set([...maps.matchAll(/\s(\/\S+\.so[.\d]*)$/gm)].map((m) => m[1])).size;
}

function threads(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).length;
}

function sockets(pid) {
  return fs.readdirSync(`/proc/${pid}/fd`).filter((fd) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:');
    } catch {
      return false;
    }
  }).length;
}

function report(title, pid) {
  const r = rollup(pid);
  console.log(`\n${title}`);
  console.log(`  Rss ${(r.rss / 1024).toFixed(1)} MB, Pss ${(r.pss / 1024).toFixed(1)} MB, anonymous ${(r.anon / 1024).toFixed(1)} MB, ` +
    `${libraries(pid)} shared libraries, ${threads(pid)} threads, ${sockets(pid)} sockets`);
  for (const [name, kb] of byMapping(pid).slice(0, 14)) console.log(`  ${String(kb).padStart(7)} kB  ${name}`);
  return r;
}

function appEnv(world, home) {
  const env = { ...process.env };
  for (const key of ['NO_PROXY', 'no_proxy', 'HTTP_PROXY', 'http_proxy', 'ALL_PROXY', 'all_proxy']) delete env[key];
  return {
    ...env,
    ...world.env,
    LV_TUNNEL_HOME: home.home,
    STANDIN_FRPC_TIME_SCALE: '0.02',
    PATH: `${home.bin}:${process.env.PATH}`,
    HOME: path.join(home.root, 'user'),
  };
}

async function terminalMode(world, site) {
  const home = makeHome(world);
  const run = start(config.app, [String(site.port), '--name', 'memory'], { env: appEnv(world, home), cwd: home.root });
  try {
    await eventually(() => run.out.includes('Press Ctrl+C to stop') || run.child.exitCode !== null, {
      timeout: 60_000,
      what: 'the link online',
    });
    if (run.child.exitCode !== null) throw new Error(`do-devovu ended: ${run.err}`);
    await sleep(SETTLE_MS);
    return report('terminal mode, one link online, idle', run.child.pid);
  } finally {
    run.child.kill('SIGINT');
    await stop(run);
    home.remove();
  }
}

async function windowMode(world, sites) {
  const home = makeHome(world);
  const app = await startApp(world, home);
  const browser = await launchBrowser();
  try {
    const window = await openWindow(browser, app);
    const { page } = window;
    await acceptNotice(page);
    for (const [i, site] of sites.entries()) {
      await shareAddress(page, { target: site.port, link: `memory${i}` });
      await liveRow(page, `localhost:${site.port}`, `https://memory${i}.${world.tunnelDomain}`);
    }
    await sleep(SETTLE_MS);
    const pid = Number(fs.readFileSync(`/proc/${process.pid}/task/${process.pid}/children`, 'utf8')
      .trim().split(/\s+/).find((p) => fs.readlinkSync(`/proc/${p}/exe`) === fs.realpathSync(config.app)));
    return report(`window mode, ${sites.length} shares live, window open`, pid);
  } finally {
    await browser.close();
    await app.stop();
    home.remove();
  }
}

const world = await startWorld();
const sites = [];
try {
  for (let i = 0; i < 5; ++i) sites.push(await startSite());
  const terminal = await terminalMode(world, sites[0]);
  const window = await windowMode(world, sites);
  console.log(`\nRss: terminal ${(terminal.rss / 1024).toFixed(1)} MB, window with five shares ${(window.rss / 1024).toFixed(1)} MB`);
} finally {
  await Promise.allSettled(sites.map((s) => s.stop()));
  await world.stop();
}
