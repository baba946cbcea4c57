import { expect, it } from 'vitest';
import { qrPath } from './qrPath';

it('draws one 4-unit square per dark module inside a half-module margin', () => {
  const { count, d } = qrPath('https://shop.larkvee-tunnel.example');
  expect(count).toBe(29); // version 3: level M holds up to 42 bytes
  const squares = [...d.matchAll(/M(\d+) (\d+)h4v4h-4z/g)];
  expect(squares.length).toBe(d.split('M').length - 1);
  for (const [, x, y] of squares) {
    expect((Number(x) - 2) % 4).toBe(0);
    expect(Number(y)).toBeLessThanOrEqual(count * 4 - 2);
  }
  expect(d.startsWith('M2 2h4v4h-4z')).toBe(true); // the finder pattern's corner
});

it('keeps the low 8 bits of each character code', () => {
  expect(qrPath('\u0129').d).toBe(qrPath(')').d);
  expect(qrPath('\u00e9').d).not.toBe(qrPath(')').d);
});
