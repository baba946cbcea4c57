// Where the programs under test and the outputs live. CTest passes every
// path; by hand, DODEVOVU_BUILD_DIR (default <repo>/build) is enough.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const build = process.env.DODEVOVU_BUILD_DIR ?? path.join(repo, 'build');

export const config = {
  app: process.env.DODEVOVU_BINARY ?? path.join(build, 'do-devovu'),
  world: process.env.STANDIN_WORLD_BINARY ?? path.join(build, 'tests/standin/standin-world'),
  frpc: process.env.STANDIN_FRPC_BINARY ?? path.join(build, 'tests/standin/bin/frpc'),
  // The host the program was built to call its public API on; the world's
  // proxy leads it to the stand-in panel.
  apiName: process.env.DODEVOVU_API_NAME ?? 'api.larkvee.example',
  chromium: process.env.CHROMIUM ?? '/usr/bin/chromium',
  // The real frp that scripts/setup builds, for the suites that use it.
  frp: process.env.DODEVOVU_FRP ?? path.join(repo, 'build-frp/v0.70.1'),
  screenshots: process.env.SCREENSHOT_DIR ?? path.join(build, 'screenshots'),
};
