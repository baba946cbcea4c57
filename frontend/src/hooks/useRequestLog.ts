import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import { EMPTY_LOG, mergeLog, type LogView } from '../logic/requestLog';

const EVERY_MS = 1000;

// Follows a share's request log while `follow` holds; each new following
// starts from an empty view.
export function useRequestLog(id: string, follow: boolean): LogView {
  const [view, setView] = useState(EMPTY_LOG);

  useEffect(() => {
    if (!follow) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let current = EMPTY_LOG;
    setView(current);

    const tick = async () => {
      try {
        const answer = await api.log(id, current.highest);
        if (stopped) return;
        current = mergeLog(current, answer);
        setView(current);
      } catch {
        // Asked again on the next tick from the same number.
      }
      if (!stopped) timer = setTimeout(tick, EVERY_MS);
    };
    tick();

    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [id, follow]);

  return view;
}
