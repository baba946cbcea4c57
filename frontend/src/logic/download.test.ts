import { expect, it } from 'vitest';
import { downloadPercent } from './download';

it.each([
  [{}, undefined],
  [{ download_bytes: 0 }, null],
  [{ download_bytes: 5_000, download_total: 0 }, null],
  [{ download_bytes: 0, download_total: 40_000_000 }, 0],
  [{ download_bytes: 16_900_000, download_total: 40_000_000 }, 42],
  [{ download_bytes: 39_999_999, download_total: 40_000_000 }, 99],
  [{ download_bytes: 40_000_000, download_total: 40_000_000 }, 100],
  [{ download_bytes: 50_000_000, download_total: 40_000_000 }, 100],
])('%j: %s', (view, want) => {
  expect(downloadPercent(view)).toBe(want);
});
