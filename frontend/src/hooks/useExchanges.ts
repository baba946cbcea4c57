import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import { NO_MARKS, rowMarks, type RowMarks } from '../logic/rowMarks';

// The log numbers a request a moment before it is kept: a listing that
// lags behind the log is asked for again a few times.
const AGAIN_MS = 500;
const TRIES = 6;

// Which of a share's requests are kept and which are replays, read again
// whenever the log has a newer request.
export function useExchanges(id: string, highest: number): RowMarks {
  const [marks, setMarks] = useState(NO_MARKS);
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let tries = 0;
    const load = () =>
      api
        .exchanges(id)
        .then((answer) => {
          if (stopped) return;
          const next = rowMarks(answer.exchanges);
          setMarks(next);
          if (next.known < highest && ++tries < TRIES) timer = setTimeout(load, AGAIN_MS);
        })
        .catch(() => {});
    load();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [id, highest]);
  return marks;
}
