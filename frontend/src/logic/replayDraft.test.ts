import { expect, it } from 'vitest';
import type { Body, Exchange, Head } from '../types';
import { replayDraft, replayEdit } from './replayDraft';

const body: Body = { base64: '', kept: 0, total: 0, dropped: false };
const utf8 = (s: string) => new TextEncoder().encode(s);

const exchange = (received: Head | null, sent: Head | null): Exchange => ({
  seq: 1,
  time: '14:05:09',
  started: '2026-03-03T14:05:09Z',
  method: 'POST',
  target: '/orders?x=1',
  visitor: '203.0.113.9',
  status: 201,
  ms: 3,
  replay: false,
  request: { received, sent, cut: false, body },
  response: { fromSite: null, toVisitor: null, body },
});

const received: Head = {
  line: 'POST /orders?x=1 HTTP/1.1',
  fields: [['Host', 'shop.example.net'], ['Content-Length', '7']],
};
const sent: Head = {
  line: 'POST /base/orders?x=1 HTTP/1.1',
  fields: [['Host', 'localhost:8080'], ['Content-Type', 'application/json'], ['content-length', '7'], ['Transfer-Encoding', 'chunked']],
};

it('starts from the request as the site got it, without its framing', () => {
  expect(replayDraft(exchange(received, sent), utf8('{"a":1}'))).toEqual({
    method: 'POST',
    path: '/base/orders?x=1',
    headers: 'Host: localhost:8080\nContent-Type: application/json',
    body: '{"a":1}',
    binary: false,
  });
});

it('starts from the request as received when it never reached the site', () => {
  const d = replayDraft(exchange(received, null), new Uint8Array());
  expect([d.path, d.headers, d.body, d.binary]).toEqual(['/orders?x=1', 'Host: shop.example.net', '', false]);
});

it('keeps a body of bytes out of the form and sends it unchanged', () => {
  const bytes = new Uint8Array([0, 0xff, 1]);
  const d = replayDraft(exchange(received, sent), bytes);
  expect([d.body, d.binary]).toEqual(['', true]);
  expect(replayEdit({ ...d, body: 'ignored' }, bytes).body).toBe('AP8B');
});

it('sends the edits trimmed, one header a line, blank lines left out, the body as UTF-8', () => {
  const edit = replayEdit(
    { method: ' PUT ', path: '/orders/7 ', headers: 'Host: localhost:8080  \r\n\n  \nX-Try: 2\n', body: 'né', binary: false },
    new Uint8Array(),
  );
  expect(edit).toEqual({ method: 'PUT', path: '/orders/7', headers: ['Host: localhost:8080', 'X-Try: 2'], body: 'bsOp' });
});
