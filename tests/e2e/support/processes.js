// Every process and temporary folder a test file starts goes through here,
// so that an exit, a failed assertion or a signal still cleans them up.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const children = new Set();
const folders = new Set();
// Program folders whose frpc copies must not outlive the test.
const frpcPaths = new Set();

export function tempFolder(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `dodevovu-e2e-${prefix}-`));
  folders.add(dir);
  return dir;
}

export function removeFolder(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  folders.delete(dir);
}

export function watchFrpc(file) {
  frpcPaths.add(file);
}

// Started with its own stdout and stderr collected; `exited` settles with the status.
export function start(file, args, options = {}) {
  const child = spawn(file, args, { stdio: ['pipe', 'pipe', 'pipe'], ...options });
  const run = { child, out: '', err: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => (run.out += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (run.err += d));
  run.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      children.delete(child);
      resolve({ code, signal });
    });
    child.on('error', (error) => {
      children.delete(child);
      resolve({ code: null, signal: null, error });
    });
  });
  children.add(child);
  return run;
}

// SIGTERM, then SIGKILL when it takes longer than `grace` ms.
export async function stop(run, grace = 20_000) {
  if (run.child.exitCode !== null || run.child.signalCode !== null) return run.exited;
  run.child.kill('SIGTERM');
  const timer = setTimeout(() => run.child.kill('SIGKILL'), grace);
  const result = await run.exited;
  clearTimeout(timer);
  return result;
}

// Processes running one of the watched frpc copies (or just `only`): ours
// alone, found by the exact file they run.
export function frpcProcesses(only) {
  const found = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    let exe;
    try {
      exe = fs.readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (only ? exe === only : frpcPaths.has(exe)) found.push(Number(pid));
  }
  return found;
}

function killEverything() {
  for (const child of children) child.kill('SIGKILL');
  for (const pid of frpcProcesses()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
}

process.on('exit', killEverything);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    killEverything();
    process.exit(128 + os.constants.signals[signal]);
  });
}
