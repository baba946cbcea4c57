import { errorText } from '../api';
import type { TunnelInfo } from '../components/TunnelPanel';
import type { Info } from '../types';

export const NO_TUNNELS: TunnelInfo = { info: null, error: '', loaded: false };

// Loads overlap (refresh, opening the dialog, after a share); only the last
// one started is shown, whether it answers or fails.
export function tunnelLoads(
  fetchInfo: () => Promise<Info | null | undefined>,
  onTunnels: (tunnels: TunnelInfo) => void,
): () => Promise<void> {
  let calls = 0;
  return async () => {
    const n = ++calls;
    try {
      const info = await fetchInfo();
      if (n === calls) onTunnels({ info: info ?? null, error: '', loaded: true });
    } catch (e) {
      if (n === calls) onTunnels({ info: null, error: errorText(e), loaded: true });
    }
  };
}
