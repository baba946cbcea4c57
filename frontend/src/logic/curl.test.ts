import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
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

describe('curlCommand with control characters, in real shells', () => {
  // A curl that writes each argument it got, NUL after each, then its input.
  const dir = mkdtempSync(join(tmpdir(), 'curl-stub-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'curl'), '#!/bin/sh\nfor a; do printf \'%s\\0\' "$a"; done\ncat\n', { mode: 0o755 });
  const env = { PATH: `${dir}:${process.env.PATH}`, HOME: dir, LANG: 'C.UTF-8' };
  const flags: Record<string, string[]> = {
    bash: ['--norc', '--noprofile', '-c'],
    zsh: ['-f', '-c'],
    fish: ['--no-config', '-c'],
    dash: ['-c'],
  };

  // Each goes in a header's value, in the target and as the body.
  const hostile = [
    'csi \u009b31m red \u009d0;title\u0007',
    '\u001b]52;c;cHduZWQ=\u0007 esc',
    'c1 \u0080\u0085\u009f and del \u007f',
    'bidi \u202eevil\u202c \u2066iso\u2069 \u200f\u061c',
    'zero\u200bwidth \ufeff bom \u2028 line \u2029 para \u00ad',
    'tab\tcr\rff\fvt\u000b',
    "-all 'quotes' \"and\" \\ %s %% !! $HOME `x` \u009b",
    '\u009b\n\nends in breaks\n\n',
    'emoji 👨\u200d👩 ü',
  ];
  const hidden = /(?!\n)[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]/u;

  it.each(Object.keys(flags).flatMap((shell) => hostile.map((word) => [shell, word] as const)))(
    '%s reads back %j',
    (shell, word) => {
      const body = utf8(word);
      const command = curlCommand({
        url: 'https://shop.example.net',
        method: 'PUT',
        target: `/p?q=${word}`,
        fields: [['X-Evil', word]],
        body,
      });
      expect(command).not.toMatch(hidden);
      const got = execFileSync(shell, [...flags[shell], command], { env });
      const want = [
        `https://shop.example.net/p?q=${word}\0`,
        command.includes('--globoff') ? '--globoff\0' : '',
        '-X\0PUT\0',
        `-H\0X-Evil: ${word}\0`,
        command.includes('--data-raw') ? `--data-raw\0${word}\0` : '--data-binary\0@-\0',
      ].join('');
      const input = command.includes('--data-raw') ? new Uint8Array() : body;
      expect(new Uint8Array(got)).toEqual(new Uint8Array([...utf8(want), ...input]));
    },
  );
});
