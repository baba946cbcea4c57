import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import * as api from '../api';
import { stateReads } from '../logic/stateReads';
import type { WindowState } from '../types';

// onState runs with each state shown, so what it sets renders along with it.
export function useWindowState(onState: (state: WindowState) => void) {
  const [state, setState] = useState<WindowState | null>(null);
  const latest = useRef(onState);
  latest.current = onState;
  const reads = useMemo(
    () =>
      stateReads(api.readState, (s) => {
        setState(s);
        latest.current(s);
      }),
    [],
  );
  // Before the first paint rather than after it: the page shows nothing
  // until the state is here.
  useLayoutEffect(reads.poll, []);
  return { state, read: reads.read };
}
