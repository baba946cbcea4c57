import type { Entry, LogAnswer } from '../types';

export const LOG_LIMIT = 200;

// A row's request panel: newest entries first, the highest sequence number
// received, and the count of all requests since the share started.
export interface LogView {
  entries: Entry[];
  highest: number;
  total: number;
}

export const EMPTY_LOG: LogView = { entries: [], highest: 0, total: 0 };

export function mergeLog(view: LogView, answer: Pick<LogAnswer, 'log' | 'requests'>): LogView {
  // A counter below what we hold means the share started again with a fresh log.
  if (answer.requests < view.highest) return { entries: [], highest: 0, total: view.total };
  const log = answer.log ?? [];
  if (!log.length) return { ...view, total: answer.requests };
  return {
    entries: [...log].reverse().concat(view.entries).slice(0, LOG_LIMIT),
    highest: log[log.length - 1].seq,
    total: answer.requests,
  };
}
