// do-devovu in window mode, as a person starts it, but printing its launch
// link instead of opening a browser, with its data in a temporary folder
// and a fake xdg-open that only writes down what it was asked to open.
import fs from 'node:fs';
import path from 'node:path';
import { config } from './config.js';
import { frpcProcesses, removeFolder, start, stop, tempFolder, watchFrpc } from './processes.js';
import { eventually } from './wait.js';

export const LEAD = 'DO Devovu window (this link works once, within 2 minutes): ';
const LINK = /^http:\/\/127\.0\.0\.1:(\d+)\/\?c=[0-9a-f]{32}$/;

// The program's data and fake tools; kept across restarts of the program
// when a test wants to see what it saved.
export function makeHome(world) {
  const root = tempFolder('app');
  const home = path.join(root, 'home');
  const bin = path.join(root, 'bin');
  const opened = path.join(root, 'opened.log');
  fs.mkdirSync(path.join(home, 'tools'), { recursive: true });
  fs.mkdirSync(bin);
  fs.mkdirSync(path.join(root, 'user'));
  const frpc = path.join(home, 'tools', 'frpc');
  fs.copyFileSync(world.frpc, frpc);
  fs.chmodSync(frpc, 0o755);
  const frpcReal = fs.realpathSync(frpc);
  watchFrpc(frpcReal);
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${opened}'\n`, { mode: 0o755 });
  return {
    root,
    home,
    bin,
    frpc: frpcReal,
    // The arguments of each xdg-open call, one text per call.
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => removeFolder(root),
  };
}

export async function startApp(world, home) {
  const env = { ...process.env };
  // Nothing may bypass the world's proxy or reach a real proxy.
  for (const key of ['NO_PROXY', 'no_proxy', 'HTTP_PROXY', 'http_proxy', 'ALL_PROXY', 'all_proxy']) delete env[key];
  Object.assign(env, world.env, {
    LV_TUNNEL_HOME: home.home,
    LV_TUNNEL_NO_WINDOW: '1',
    STANDIN_FRPC_TIME_SCALE: '0.02',
    PATH: `${home.bin}:${process.env.PATH}`,
    // The user's own folders stay out of reach, whatever the program looks at.
    HOME: path.join(home.root, 'user'),
    XDG_CONFIG_HOME: path.join(home.root, 'user', '.config'),
    XDG_DATA_HOME: path.join(home.root, 'user', '.local', 'share'),
    XDG_CACHE_HOME: path.join(home.root, 'user', '.cache'),
  });
  const run = start(config.app, [], { env, cwd: home.root });
  let link, m;
  try {
    await eventually(() => run.out.includes('\n') || run.child.exitCode !== null, { timeout: 30_000, what: 'the launch link' });
    const line = run.out.slice(0, run.out.indexOf('\n'));
    if (!line.startsWith(LEAD)) throw new Error(`unexpected first line ${JSON.stringify(run.out)}; stderr ${JSON.stringify(run.err)}`);
    link = line.slice(LEAD.length);
    m = LINK.exec(link);
    if (!m) throw new Error(`not a launch link: ${link}`);
  } catch (e) {
    await stop(run);
    throw e;
  }

  let ended;
  return {
    link,
    origin: `http://127.0.0.1:${m[1]}`,
    output: () => ({ out: run.out, err: run.err }),
    // Ends window mode as the desktop would; the program stops its shares
    // on the way out. Left-over clients are a failure of the program, but
    // they must not outlive the test either.
    stop() {
      // A test that stops it early and the clean-up afterwards see one ending.
      ended ??= (async () => {
        const result = await stop(run);
        const leftOver = frpcProcesses(home.frpc);
        for (const pid of leftOver) process.kill(pid, 'SIGKILL');
        return { ...result, leftOverClients: leftOver.length };
      })();
      return ended;
    },
  };
}
