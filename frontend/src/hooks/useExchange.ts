import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import type { Exchange } from '../types';

export interface LoadedExchange {
  exchange?: Exchange;
  // The server's refusal; gone when it no longer keeps the request.
  error?: string;
  gone?: boolean;
}

export function useExchange(id: string, seq: number): LoadedExchange {
  const [loaded, setLoaded] = useState<LoadedExchange & { seq?: number }>({});
  useEffect(() => {
    let stopped = false;
    api
      .exchange(id, seq)
      .then((exchange) => !stopped && setLoaded({ seq, exchange }))
      .catch((e) => !stopped && setLoaded({ seq, error: api.errorText(e), gone: e instanceof api.ApiError }));
    return () => {
      stopped = true;
    };
  }, [id, seq]);
  // What another request left is not shown while this one loads.
  return loaded.seq === seq ? loaded : {};
}
