import { expect, it } from 'vitest';
import { timeLeft } from './timeLeft';

it('counts down in hours, minutes and seconds, never below zero', () => {
  const now = 1_700_000_000_000;
  const cases: [number, string][] = [
    [8 * 3600_000, '8:00:00'],
    [3600_000 - 1, '1:00:00'],
    [59 * 60_000 + 5_000, '59:05'],
    [400, '0:01'],
    [0, '0:00'],
    [-5_000, '0:00'],
    [25 * 3600_000 + 61_000, '25:01:01'],
  ];
  for (const [ahead, text] of cases) expect(timeLeft(now + ahead, now), String(ahead)).toBe(text);
});
