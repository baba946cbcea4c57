import { useEffect, useMemo, useState } from 'preact/hooks';
import * as api from '../api';
import { NO_TUNNELS, tunnelLoads } from '../logic/tunnelLoads';

const TUNNELS_AFTER_SHARE_MS = 6000;

export function useTunnels() {
  const [tunnels, setTunnels] = useState(NO_TUNNELS);
  const load = useMemo(() => tunnelLoads(api.tunnels, setTunnels), []);
  useEffect(() => {
    load();
  }, []);
  const loadAfterShare = () => {
    setTimeout(load, TUNNELS_AFTER_SHARE_MS);
  };
  return { tunnels, load, loadAfterShare };
}
