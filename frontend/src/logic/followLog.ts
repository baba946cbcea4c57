import type { LogAnswer } from '../types';
import { repeat } from './repeat';
import { EMPTY_LOG, mergeLog, type LogView } from './requestLog';

export const LOG_EVERY_MS = 1000;

// Follows one share's request log from an empty view until stopped; an answer
// that arrives after the stop is dropped.
export function followLog(
  fetchLog: (since: number) => Promise<LogAnswer>,
  onView: (view: LogView) => void,
): () => void {
  let view = EMPTY_LOG;
  onView(view);
  return repeat(async (stopped) => {
    const answer = await fetchLog(view.highest);
    if (stopped()) return;
    view = mergeLog(view, answer);
    onView(view);
  }, LOG_EVERY_MS);
}
