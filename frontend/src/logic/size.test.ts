import { expect, it } from 'vitest';
import { formatSize } from './size';

it.each([
  [0, 'en', '0 B'],
  [999, 'en', '999 B'],
  [1000, 'en', '1 kB'],
  [65_536, 'en', '66 kB'],
  [1_234_567, 'en', '1.2 MB'],
  [5 * 1024 * 1024 - 65_536, 'en', '5.2 MB'],
  [999_999, 'en', '1 MB'],
  [9_960_000, 'en', '10 MB'],
  [3_000_000_000, 'en', '3 GB'],
  [1_234_567, 'de', '1,2 MB'],
  [1_234_567, 'ar', '1.2 MB'],
  [123_456_789, 'fa', '123 MB'],
])('%d bytes in %s: %s', (bytes, lang, want) => {
  expect(formatSize(bytes, lang)).toBe(want);
});
