import type { Field } from '../types';
import { plainText, toBase64 } from './bytes';

// One word for any shell, whatever it holds: in single quotes, with each
// single quote and backslash given in double quotes between them. fish
// reads \' and \\ inside single quotes as escapes; this form means the same
// to it as to a POSIX shell.
export const shellQuote = (word: string) =>
  `'${word.replace(/['\\]/g, (c) => (c === "'" ? `'"'"'` : `'"\\\\"'`))}'`;

// Each hop's own fields, and those curl writes itself.
const LEFT_OUT = new Set([
  'host',
  'content-length',
  'connection',
  'keep-alive',
  'proxy-connection',
  'proxy-authenticate',
  'proxy-authorization',
  'te',
  'trailer',
  'transfer-encoding',
  'upgrade',
]);

export interface CurlRequest {
  url: string; // the public link, no path
  method: string;
  target: string; // path and query
  fields: readonly Field[]; // as the visitor sent them
  body: Uint8Array;
}

// A curl command that sends the visitor's request to the public link again.
// A body that is not plain text goes through base64, so that the command
// stays text that can be pasted.
export function curlCommand({ url, method, target, fields, body }: CurlRequest): string {
  const full = url.replace(/\/+$/, '') + (target.startsWith('/') ? '' : '/') + target;
  const named = new Set(
    fields
      .filter(([n]) => n.toLowerCase() === 'connection')
      .flatMap(([, v]) => v.split(',').map((t) => t.trim().toLowerCase())),
  );
  const parts = [`curl ${shellQuote(full)}`];
  // curl reads [] and {} in a URL as ranges and lists of its own.
  if (/[[\]{}]/.test(full)) parts.push('--globoff');
  const posts = body.length > 0;
  if (method === 'HEAD') parts.push('--head');
  else if (method !== (posts ? 'POST' : 'GET')) parts.push(`-X ${shellQuote(method)}`);
  for (const [name, value] of fields) {
    const key = name.toLowerCase();
    if (LEFT_OUT.has(key) || named.has(key)) continue;
    // "Name;" is how curl sends a field with an empty value.
    parts.push(`-H ${shellQuote(value === '' ? `${name};` : `${name}: ${value}`)}`);
  }
  if (!posts) return parts.join(' \\\n  ');
  const text = plainText(body);
  if (text !== undefined && !text.includes('\r')) {
    // --data-raw: with --data-binary a body starting with "@" would name a
    // file for curl to send.
    parts.push(`--data-raw ${shellQuote(text)}`);
    return parts.join(' \\\n  ');
  }
  parts.push('--data-binary @-');
  return `printf %s ${shellQuote(toBase64(body))} | base64 -d | ${parts.join(' \\\n  ')}`;
}
