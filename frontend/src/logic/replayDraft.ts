import type { Exchange, ReplayEdit } from '../types';
import { plainText, toBase64 } from './bytes';

// What the edit form holds: the request as the site got it, its header one
// "Name: value" a line. A body that isn't plain text can't be edited and is
// sent as it was.
export interface ReplayDraft {
  method: string;
  path: string;
  headers: string;
  body: string;
  binary: boolean;
}

// The relay frames the body itself.
const FRAMING = new Set(['content-length', 'transfer-encoding']);

export function replayDraft(x: Exchange, body: Uint8Array): ReplayDraft {
  const head = x.request.sent ?? x.request.received;
  const fields = (head?.fields ?? []).filter(([name]) => !FRAMING.has(name.toLowerCase()));
  const text = plainText(body);
  return {
    method: x.method,
    path: head ? requestTarget(head.line) || x.target : x.target,
    headers: fields.map(([n, v]) => `${n}: ${v}`).join('\n'),
    body: text ?? '',
    binary: text === undefined,
  };
}

// "GET /a?b HTTP/1.1" → "/a?b".
const requestTarget = (line: string) => line.split(' ')[1] ?? '';

export function replayEdit(d: ReplayDraft, original: Uint8Array): ReplayEdit {
  return {
    method: d.method.trim(),
    path: d.path.trim(),
    headers: d.headers
      .split(/\r?\n/)
      .map((line) => line.trimEnd())
      .filter((line) => line.trim() !== ''),
    body: toBase64(d.binary ? original : new TextEncoder().encode(d.body)),
  };
}
