export const LINK_NAME = /^[a-z0-9](?:[a-z0-9-]{0,30}[a-z0-9])?$/;

// The link name the share dialog offers for a Host header, until the user
// types a name of their own.
export function linkNameFromHost(host: string, suggest: string): string {
  const first = host.trim().split(/[.:]/)[0];
  if (!first) return suggest;
  return first
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 32)
    .replace(/-+$/, '');
}
