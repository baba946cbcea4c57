import type { ShareView } from '../types';

// How far a share's download of the tunnel client has come: undefined while
// it downloads nothing, null when the server gave no size, else the whole
// percent reached, never more than 100.
export function downloadPercent(view: Pick<ShareView, 'download_bytes' | 'download_total'>): number | null | undefined {
  const { download_bytes: bytes, download_total: total } = view;
  if (bytes === undefined) return undefined;
  if (!total) return null;
  return Math.min(100, Math.floor((bytes * 100) / total));
}
