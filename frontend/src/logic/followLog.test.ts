import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Entry, LogAnswer } from '../types';
import { followLog } from './followLog';
import type { LogView } from './requestLog';
import { repeat } from './repeat';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const entry = (seq: number): Entry => ({ seq, time: '14:05:09', method: 'GET', path: '/', status: 200, ms: 1 });
const answer = (from: number, to: number, requests = to): LogAnswer => ({
  log: Array.from({ length: to - from + 1 }, (_, i) => entry(from + i)),
  requests,
  state: { status: 'online', url: '', error: '', since: '', retry: '' },
});

describe('repeat', () => {
  it('runs at once, then 1000 ms after each run ends, never two at once, until stopped', async () => {
    const starts: number[] = [];
    let finish = () => {};
    const stop = repeat(() => {
      starts.push(Date.now());
      return new Promise<void>((r) => (finish = r));
    }, 1000);
    expect(starts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(starts).toHaveLength(1);
    finish();
    await vi.advanceTimersByTimeAsync(999);
    expect(starts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(starts).toHaveLength(2);
    stop();
    finish();
    await vi.advanceTimersByTimeAsync(5000);
    expect(starts).toHaveLength(2);
  });

  it('goes on after a failed run', async () => {
    let runs = 0;
    const stop = repeat(async () => {
      runs++;
      throw new Error('no answer');
    }, 1000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toBe(3);
    stop();
  });
});

describe('followLog', () => {
  it('asks from the highest number received and shows the newest first', async () => {
    const asked: number[] = [];
    const answers = [answer(1, 2), answer(3, 3), answer(4, 3, 3)];
    const views: LogView[] = [];
    const stop = followLog(async (since) => {
      asked.push(since);
      const a = answers.shift();
      if (!a) throw new Error('gone');
      return a;
    }, (v) => views.push(v));
    await vi.advanceTimersByTimeAsync(3000);
    stop();
    expect(asked).toEqual([0, 2, 3, 3]);
    expect(views[0]).toEqual({ entries: [], highest: 0, total: 0 });
    expect(views.at(-1)!.entries.map((e) => e.seq)).toEqual([3, 2, 1]);
  });

  it('drops an answer that arrives after the following stopped', async () => {
    let reply = (_: LogAnswer) => {};
    const views: LogView[] = [];
    const stop = followLog(() => new Promise((r) => (reply = r)), (v) => views.push(v));
    stop();
    reply(answer(1, 5));
    await vi.advanceTimersByTimeAsync(2000);
    expect(views).toEqual([{ entries: [], highest: 0, total: 0 }]);
  });
});
