import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { curlCommand, shellQuote } from './curl';

const utf8 = (s: string) => new TextEncoder().encode(s);
const none = new Uint8Array();

describe('shellQuote', () => {
  // What a shell makes of each quoted word is exactly the word.
  const words = ['plain', '', "it's", "''", 'a b\n\t$HOME `x` "q" \\ !', '—ünïcode—', "\\'; touch x #", 'ends \\'];
  it.each(words)('%j', (word) => {
    const echoed = execFileSync('sh', ['-c', `printf %s ${shellQuote(word)}`], { encoding: 'utf8' });
    expect(echoed).toBe(word);
  });
  // fish reads \' and \\ inside single quotes as escapes: neither may appear.
  it.each(words)('%j has no backslash inside single quotes', (word) => {
    expect(shellQuote(word).split('"').filter((_, i) => i % 2 === 0).join('')).not.toContain('\\');
  });
});

describe('curlCommand against a visitor', () => {
  it('never lets a body name a file, nor a target leave the link', () => {
    const command = curlCommand({
      url: 'https://shop.example.net',
      method: 'POST',
      target: '@evil.example/x',
      fields: [],
      body: new TextEncoder().encode('@/home/user/.ssh/id_ed25519'),
    });
    expect(command).toContain("curl 'https://shop.example.net/@evil.example/x'");
    expect(command).toContain("--data-raw '@/home/user/.ssh/id_ed25519'");
    expect(command).not.toContain('--data-binary');
  });
});

describe('curlCommand', () => {
  const url = 'https://shop.example.net';

  it('leaves out Host, Content-Length, hop-by-hop fields and those Connection names', () => {
    const command = curlCommand({
      url,
      method: 'GET',
      target: '/a?b=1',
      fields: [
        ['Host', 'shop.example.net'],
        ['Connection', 'keep-alive, X-Hop'],
        ['X-Hop', '1'],
        ['Keep-Alive', 'timeout=5'],
        ['Proxy-Authorization', 'Basic x'],
        ['Accept', '*/*'],
        ['Cookie', "name='o'"],
        ['X-Empty', ''],
      ],
      body: none,
    });
    expect(command).toBe(
      [
        "curl 'https://shop.example.net/a?b=1'",
        "-H 'Accept: */*'",
        `-H 'Cookie: name='"'"'o'"'"''`,
        "-H 'X-Empty;'",
      ].join(' \\\n  '),
    );
  });

  it.each([
    ['GET', none, ''],
    ['POST', utf8('x'), ''],
    ['POST', none, "-X 'POST'"],
    ['PUT', utf8('x'), "-X 'PUT'"],
    ['GET', utf8('x'), "-X 'GET'"],
    ['HEAD', none, '--head'],
  ])('%s with %j bytes: %j', (method, body, want) => {
    const flags = curlCommand({ url, method, target: '/', fields: [], body })
      .split(' \\\n  ')
      .filter((p) => p.startsWith('-X') || p.startsWith('--head'));
    expect(flags).toEqual(want ? [want] : []);
  });

  it('quotes a text body and turns off globbing for brackets', () => {
    const command = curlCommand({ url, method: 'POST', target: '/q?a[]=1', fields: [], body: utf8(`{"it's":"ü"}\n`) });
    expect(command).toBe(
      ["curl 'https://shop.example.net/q?a[]=1'", '--globoff', `--data-raw '{"it'"'"'s":"ü"}\n'`].join(' \\\n  '),
    );
  });

  it('pipes a body of bytes in through base64', () => {
    const body = new Uint8Array([0, 1, 2, 0xff, 0x0d, 0x0a]);
    const command = curlCommand({ url: `${url}/`, method: 'POST', target: '/up', fields: [], body });
    expect(command).toBe("printf %s 'AAEC/w0K' | base64 -d | curl 'https://shop.example.net/up' \\\n  --data-binary @-");
    const piped = execFileSync('sh', ['-c', command.slice(0, command.indexOf(' | curl'))]);
    expect(new Uint8Array(piped)).toEqual(body);
  });
});
