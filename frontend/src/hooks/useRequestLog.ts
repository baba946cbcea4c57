import { useEffect, useState } from 'preact/hooks';
import * as api from '../api';
import { followLog } from '../logic/followLog';
import { EMPTY_LOG, type LogView } from '../logic/requestLog';

export function useRequestLog(id: string, follow: boolean): LogView {
  const [view, setView] = useState(EMPTY_LOG);
  useEffect(() => (follow ? followLog((since) => api.log(id, since), setView) : undefined), [id, follow]);
  return view;
}
