import type { ShareView } from '../types';

// An address as the page shows it: no "http://", no trailing "/".
export function shortAddress(id: string): string {
  return id.replace(/^http:\/\//, '').replace(/\/$/, '');
}

export function rowTitle(view: Pick<ShareView, 'id' | 'host'>): string {
  const base = shortAddress(view.id);
  return view.host ? `${base} → ${view.host}` : base;
}

// Starting, online and reconnecting shares are all live for the page.
export const isActive = (status: string) => status !== 'idle' && status !== 'error';
