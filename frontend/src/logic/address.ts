import type { ShareStatus, ShareView } from '../types';

// An address as the page shows it: no "http://", no trailing "/".
export function shortAddress(id: string): string {
  return id.replace(/^http:\/\//, '').replace(/\/$/, '');
}

export function rowTitle(view: Pick<ShareView, 'id' | 'host'>): string {
  const base = shortAddress(view.id);
  return view.host ? `${base} → ${view.host}` : base;
}

// Starting, online and reconnecting shares are all live for the page, and so
// is one listed the moment before it starts.
const ACTIVE: Record<ShareStatus, boolean> = {
  starting: true,
  online: true,
  reconnecting: true,
  error: false,
  idle: false,
  '': true,
};

export const isActive = (status: ShareStatus) => ACTIVE[status];
