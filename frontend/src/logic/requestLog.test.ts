import { describe, expect, it } from 'vitest';
import type { Entry } from '../types';
import { EMPTY_LOG, mergeLog } from './requestLog';

const entries = (from: number, to: number): Entry[] =>
  Array.from({ length: to - from + 1 }, (_, i) => ({
    seq: from + i,
    time: '14:05:09',
    method: 'GET',
    path: `/${from + i}`,
    status: 200,
    ms: 1,
  }));
const seqs = (v: { entries: Entry[] }) => v.entries.map((e) => e.seq);

describe('mergeLog', () => {
  it('keeps the newest 200 of 250 requests, newest first, and counts all 250', () => {
    const v = mergeLog(EMPTY_LOG, { log: entries(51, 250), requests: 250 });
    expect(v.entries).toHaveLength(200);
    expect(seqs(v)[0]).toBe(250);
    expect(seqs(v)[199]).toBe(51);
    expect(v).toMatchObject({ highest: 250, total: 250 });
  });

  it('puts new entries in front and trims to 200 across answers', () => {
    let v = mergeLog(EMPTY_LOG, { log: entries(1, 150), requests: 150 });
    v = mergeLog(v, { log: entries(151, 250), requests: 250 });
    expect(seqs(v)).toEqual(entries(51, 250).map((e) => e.seq).reverse());
    expect(v).toMatchObject({ highest: 250, total: 250 });
  });

  it('updates the count on an empty answer', () => {
    const v = mergeLog(mergeLog(EMPTY_LOG, { log: entries(1, 3), requests: 3 }), { log: [], requests: 5 });
    expect(seqs(v)).toEqual([3, 2, 1]);
    expect(v).toMatchObject({ highest: 3, total: 5 });
  });

  it('starts over when the share restarted with a fresh log', () => {
    let v = mergeLog(EMPTY_LOG, { log: entries(1, 40), requests: 40 });
    v = mergeLog(v, { log: entries(1, 2), requests: 2 });
    expect(v).toEqual({ entries: [], highest: 0, total: 40 });
    v = mergeLog(v, { log: entries(1, 3), requests: 3 });
    expect(seqs(v)).toEqual([3, 2, 1]);
    expect(v).toMatchObject({ highest: 3, total: 3 });
  });

  it('takes a null log as empty', () => {
    expect(mergeLog(EMPTY_LOG, { log: null, requests: 0 })).toEqual(EMPTY_LOG);
  });
});
