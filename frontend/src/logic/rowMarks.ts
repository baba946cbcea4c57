import type { ExchangeMark } from '../types';

// The kept requests of a share as the exchanges action listed them, and the
// newest among them.
export interface RowMarks {
  bySeq: ReadonlyMap<number, ExchangeMark>;
  known: number;
}

export const NO_MARKS: RowMarks = { bySeq: new Map(), known: 0 };

export function rowMarks(list: readonly ExchangeMark[] | null): RowMarks {
  const bySeq = new Map((list ?? []).map((m) => [m.seq, m]));
  return { bySeq, known: Math.max(0, ...bySeq.keys()) };
}

export interface RowMark {
  kept: boolean;
  replay: boolean;
}

// A request newer than the listing's newest is taken as kept until a later
// listing says otherwise: the log numbers a request a moment before it is
// kept, and a new row should open at once.
export function rowMark(marks: RowMarks, seq: number): RowMark {
  const m = marks.bySeq.get(seq);
  if (m) return { kept: true, replay: m.replay };
  return { kept: seq > marks.known, replay: false };
}
