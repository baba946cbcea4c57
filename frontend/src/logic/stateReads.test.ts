import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { stateReads } from './stateReads';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('polls every 1000 ms, keeps the last state while the server does not answer, and stops when stopped', async () => {
  const answers: (string | Error)[] = ['first', new Error('gone'), new Error('gone'), 'back'];
  let calls = 0;
  const fetchState = async () => {
    calls++;
    const a = answers.shift() ?? 'later';
    if (a instanceof Error) throw a;
    return a;
  };
  const shown: string[] = [];
  const stop = stateReads(fetchState, (s) => shown.push(s)).poll();
  await vi.advanceTimersByTimeAsync(2999);
  expect(shown).toEqual(['first']);
  await vi.advanceTimersByTimeAsync(1);
  expect(shown).toEqual(['first', 'back']);
  stop();
  await vi.advanceTimersByTimeAsync(5000);
  expect(calls).toBe(4);
});

it('a read after an action never rejects, so its callers need no catch', async () => {
  const { read } = stateReads(() => Promise.reject(new Error('gone')), () => {});
  await expect(read()).resolves.toBeUndefined();
});

// Each row: the order in which overlapping reads answer, and the reads shown.
it.each([
  [[0, 1], [0, 1]],
  [[1, 0], [1]],
  [[0, 2, 1], [0, 2]],
  [[2, 0, 1], [2]],
])('reads answering in the order %j show %j', async (order, expected) => {
  const replies: ((n: number) => void)[] = [];
  const shown: number[] = [];
  const { read } = stateReads(() => new Promise<number>((r) => replies.push(r)), (n) => shown.push(n));
  const reads = order.map(() => read());
  for (const n of order) replies[n](n);
  await Promise.all(reads);
  expect(shown).toEqual(expected);
});
