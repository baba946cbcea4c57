// What a person does in the window, step by step, waiting on the page
// itself for each step to take effect.
import assert from 'node:assert/strict';

export const LIVE_TIMEOUT = 45_000;

export const notice = (page) => page.getByRole('dialog', { name: 'Before you share' });
export const shareDialog = (page) => page.locator('[role=dialog][aria-labelledby=shareTitle]');
export const rows = (page) => page.locator('.tn-list .tn-item');
export const rowOf = (page, address) => rows(page).filter({ has: page.locator('.tn-addr', { hasText: address }) });

export async function acceptNotice(page) {
  await notice(page).getByRole('button', { name: 'I understand' }).click();
  await notice(page).waitFor({ state: 'detached' });
}

// The state as the page sees it, read with the page's own cookie.
export const readState = (page) => page.evaluate(() => fetch('/api/state').then((r) => r.json()));

export async function openShareDialog(page) {
  await page.getByRole('button', { name: 'Share an address' }).click();
  await shareDialog(page).waitFor();
  return shareDialog(page);
}

// Fills the open share dialog for a new address and presses Share.
export async function submitShare(dialog, { target, host = '', link }) {
  await dialog.getByLabel('Local address').fill(String(target));
  if (host) await dialog.getByLabel('Host header (optional)').fill(host);
  await dialog.getByLabel('Link name', { exact: true }).fill(link);
  await dialog.getByRole('button', { name: 'Share', exact: true }).click();
}

// Shares a new address through the dialog; resolves once the dialog has
// closed.
export async function shareAddress(page, share) {
  const dialog = await openShareDialog(page);
  await submitShare(dialog, share);
  await dialog.waitFor({ state: 'detached' });
}

// Waits for the row of `address` to show its live link; answers the row.
export async function liveRow(page, address, url) {
  const row = rowOf(page, address);
  await row.locator('.badge', { hasText: 'Live link' }).waitFor({ timeout: LIVE_TIMEOUT });
  assert.equal(await row.locator('a.tn-link').textContent(), url);
  return row;
}

// Shares the local site under `link` and waits until it is live.
export async function shareLive(page, suite, link, host = '') {
  await acceptNotice(page);
  await shareAddress(page, { target: suite.site.port, host, link });
  const url = `https://${link}.${suite.world.tunnelDomain}`;
  const row = await liveRow(page, `localhost:${suite.site.port}`, url);
  return { row, url };
}

// What a person reads in each element, white space as shown on one line.
export const texts = async (locator) => (await locator.allTextContents()).map((s) => s.replace(/\s+/g, ' ').trim());
export const text = async (locator) => (await texts(locator))[0];
