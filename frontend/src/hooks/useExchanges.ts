import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import { NO_MARKS, rowMarks, type RowMarks } from '../logic/rowMarks';

// A listing that failed is asked for again after this.
const AGAIN_MS = 1000;

// Which of a share's requests are kept and which are replays, read again
// whenever the log has a newer request. The capture is told of a request
// before the log shows it, so one listing speaks for every row the log has
// shown.
export function useExchanges(id: string, highest: number): RowMarks {
  const [marks, setMarks] = useState(NO_MARKS);
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const load = () =>
      api
        .exchanges(id)
        .then((answer) => !stopped && setMarks(rowMarks(answer.exchanges, answer.newest)))
        .catch(() => {
          if (!stopped) timer = setTimeout(load, AGAIN_MS);
        });
    load();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [id, highest]);
  return marks;
}
