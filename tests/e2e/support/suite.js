// What every test file shares: one stand-in world, one local site and one
// browser, started before its tests and stopped after them. Each test gets
// a program of its own, with fresh data unless it brings its own.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { LEAD, makeHome, startApp } from './app.js';
import { launchBrowser, openWindow } from './browser.js';
import { startSite } from './site.js';
import { startWorld } from './world.js';

// Clean-ups of one test, run last registered first, every one of them
// even when an earlier one fails.
const stacks = new WeakMap();
export function onEnd(t, fn) {
  let stack = stacks.get(t);
  if (!stack) {
    stack = [];
    stacks.set(t, stack);
    t.after(async () => {
      const errors = [];
      while (stack.length) {
        try {
          await stack.pop()();
        } catch (e) {
          errors.push(e);
        }
      }
      if (errors.length) throw errors[0];
    });
  }
  stack.push(fn);
}

export function windowSuite({ realFrp = false } = {}) {
  const shared = {};
  before(async () => {
    shared.world = await startWorld({ realFrp });
    shared.site = await startSite();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    const results = await Promise.allSettled([shared.browser?.close(), shared.site?.stop(), shared.world?.stop()]);
    const failed = results.find((r) => r.status === 'rejected');
    if (failed) throw failed.reason;
  });

  return {
    get world() {
      return shared.world;
    },
    get site() {
      return shared.site;
    },
    get browser() {
      return shared.browser;
    },
    newHome(t) {
      const home = makeHome(shared.world);
      onEnd(t, () => home.remove());
      return home;
    },
    // Starts the program and opens its window; both end with the test.
    async open(t, { home, ...look } = {}) {
      home ??= this.newHome(t);
      const app = await startApp(shared.world, home);
      // The program must end by itself on SIGTERM, its clients with it.
      onEnd(t, async () => {
        const end = await app.stop();
        assert.equal(end.code, 0, `the program ended with ${JSON.stringify(end)}: ${JSON.stringify(app.output())}`);
        assert.equal(end.leftOverClients, 0, 'tunnel clients outlived the program');
        assert.equal(app.output().out, `${LEAD}${app.link}\n`, 'the launch line is all it prints');
      });
      const window = await openWindow(shared.browser, app, look);
      onEnd(t, () => window.close());
      // Checked first at the end: the page must not have reported any error.
      onEnd(t, () => window.assertNoErrors());
      return { app, home, window, page: window.page };
    },
  };
}
