import { repeat } from './repeat';

export const STATE_EVERY_MS = 1000;

export interface StateReads {
  read: () => Promise<void>;
  // Starts the polls; returns the function that stops them.
  poll: () => () => void;
}

// Reads after an action overlap the poll; an answer older than the one on
// screen must not replace it.
export function stateReads<T>(fetchState: () => Promise<T>, onState: (state: T) => void): StateReads {
  let sent = 0;
  let shown = 0;
  const read = async () => {
    const n = ++sent;
    try {
      const state = await fetchState();
      if (n < shown) return;
      shown = n;
      onState(state);
    } catch {
      // The next tick tries again.
    }
  };
  return { read, poll: () => repeat(read, STATE_EVERY_MS) };
}
