// Reads a QR code off the screen as a phone would: a screenshot of the
// code with a little of the page around it, decoded by zbarimg.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { tempFolder, removeFolder } from './processes.js';

const run = promisify(execFile);

export async function decodeQr(locator) {
  const box = await locator.boundingBox();
  if (!box) throw new Error('the QR code is not on screen');
  const pad = 12;
  const dir = tempFolder('qr');
  const file = path.join(dir, 'qr.png');
  try {
    await locator.page().screenshot({
      path: file,
      clip: { x: Math.max(0, box.x - pad), y: Math.max(0, box.y - pad), width: box.width + 2 * pad, height: box.height + 2 * pad },
    });
    const { stdout } = await run('zbarimg', ['--raw', '-q', file]);
    return stdout.trim();
  } finally {
    if (fs.existsSync(dir)) removeFolder(dir);
  }
}
