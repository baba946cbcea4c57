import type { Field } from '../types';
import { plainText, toBase64 } from './bytes';

// Characters a terminal may act on, or that hide or reorder what a reader
// sees: controls (C0, DEL, C1), format characters such as the bidi
// overrides, line and paragraph separators, lone surrogates. The line break
// is not among them: the command breaks its own lines with it, and every
// shell reads it as itself inside quotes.
const HIDDEN = /(?!\n)[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]/u;

// In single quotes, with each single quote and backslash given in double
// quotes between them. fish reads \' and \\ inside single quotes as escapes;
// this form means the same to it as to a POSIX shell.
const singleQuoted = (word: string) =>
  `'${word.replace(/['\\]/g, (c) => (c === "'" ? `'"'"'` : `'"\\\\"'`))}'`;

const octal = (bytes: Uint8Array) => Array.from(bytes, (b) => `\\${b.toString(8).padStart(3, '0')}`).join('');
const encoder = new TextEncoder();

// A printf format that writes the word: every hidden character as the octal
// escapes of its UTF-8 bytes (POSIX, and bash, zsh, fish and dash all write
// those bytes), and as escapes too whatever a shell could read inside the
// quotes (history's "!" in an interactive bash or zsh, quotes, backslashes,
// "%", a leading "-" that printf would take for an option). A NUL is left
// out: no argument can hold one.
function printfFormat(word: string): string {
  let out = '';
  for (const c of word.replaceAll('\0', '')) {
    const plain = !HIDDEN.test(c) && !/['"\\%!`$]/.test(c) && !(out === '' && c === '-');
    out += plain ? c : octal(encoder.encode(c));
  }
  return out;
}

// One word for bash, zsh, fish and dash, whatever it holds, with nothing
// hidden raw in its text. A word with hidden characters is written by printf
// in a command substitution (in double quotes, so that no shell splits it),
// one for the whole word so that a hostile one costs one subshell; its
// trailing line breaks follow in quotes, as the substitution would drop them.
export function shellQuote(word: string): string {
  if (!HIDDEN.test(word)) return singleQuoted(word);
  const body = word.replace(/\n+$/, '');
  const breaks = word.slice(body.length);
  return `"$(printf '${printfFormat(body)}')"${breaks && singleQuoted(breaks)}`;
}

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
