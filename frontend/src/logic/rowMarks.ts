import type { ExchangeMark } from '../types';

// The kept requests of a share as the exchanges action listed them, and the
// newest request the listing speaks for: one up to it that isn't listed
// isn't kept.
export interface RowMarks {
  bySeq: ReadonlyMap<number, ExchangeMark>;
  known: number;
}

export const NO_MARKS: RowMarks = { bySeq: new Map(), known: 0 };

export function rowMarks(list: readonly ExchangeMark[] | null, newest: number): RowMarks {
  return { bySeq: new Map((list ?? []).map((m) => [m.seq, m])), known: newest };
}

export interface RowMark {
  kept: boolean;
  replay: boolean;
}

export function rowMark(marks: RowMarks, seq: number): RowMark {
  const m = marks.bySeq.get(seq);
  return { kept: m !== undefined, replay: m?.replay ?? false };
}
