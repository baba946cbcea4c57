import type { Exchange, ExchangeMark, Info, LogAnswer, ReplayEdit, WindowState } from './types';
import type { AccessDraft } from './logic/shareDraft';

// An action's refusal: the server's message and, for an input's error, its field.
export class ApiError extends Error {
  constructor(message: string, readonly field = '') {
    super(message);
  }
}

export const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// A poll that hangs would stop its chain of polls, and the app ends its window
// mode when state polls stop; so repeating calls give up after a while.
const POLL_TIMEOUT_MS = 10_000;

export async function readState(): Promise<WindowState> {
  const res = await fetch('/api/state', { cache: 'no-store', signal: AbortSignal.timeout(POLL_TIMEOUT_MS) });
  if (!res.ok) throw new ApiError(await res.text());
  return res.json();
}

async function post<T>(name: string, body: object = {}, signal?: AbortSignal): Promise<T> {
  const res = await fetch(`/api/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal,
  });
  let answer: any;
  try {
    answer = await res.json();
  } catch {
    // Refusals before the action runs are plain text.
  }
  if (!res.ok) {
    throw new ApiError(
      typeof answer?.error === 'string' && answer.error ? answer.error : res.statusText,
      typeof answer?.field === 'string' ? answer.field : '',
    );
  }
  return answer as T;
}

export const tunnels = () => post<Info | null>('share', { Action: 'tunnels' });

// Who may open the link, as the window server reads it.
const accessFields = (a: AccessDraft) => ({
  Password: a.keepPassword ? '' : a.password,
  KeepPassword: a.keepPassword,
  Allow: a.allow,
  For: a.lifetime,
});

export const start = (target: string, host: string, tunnel: string, access: AccessDraft, rewrite: boolean) =>
  post<{ id: string }>('share', {
    Action: 'start',
    Target: target,
    Host: host,
    Tunnel: tunnel,
    ...accessFields(access),
    NoRewrite: !rewrite,
  });

export const setLimits = (id: string, access: AccessDraft) =>
  post('share', { Action: 'limits', Name: id, ...accessFields(access) });

export const stop = (id: string) => post('share', { Action: 'stop', Name: id });

export const forget = (id: string) => post('share', { Action: 'forget', Name: id });

export const open = (id: string) => post('share', { Action: 'open', Name: id });

export const log = (id: string, since: number) =>
  post<LogAnswer>('share', { Action: 'log', Name: id, Since: since }, AbortSignal.timeout(POLL_TIMEOUT_MS));

export const saveLang = (code: string) => post('lang', { lang: code });

export const accept = () => post('accept', {});

export const exchanges = (id: string) =>
  post<{ exchanges: ExchangeMark[] | null; newest: number }>('share', { Action: 'exchanges', Name: id }, AbortSignal.timeout(POLL_TIMEOUT_MS));

export const exchange = (id: string, seq: number) => post<Exchange>('share', { Action: 'exchange', Name: id, Seq: seq });

// A replay call's body, as sent: its size is checked before it goes.
export const replayCall = (id: string, seq: number, edit?: ReplayEdit) => ({
  Action: 'replay',
  Name: id,
  Seq: seq,
  ...(edit && { Method: edit.method, Path: edit.path, Headers: edit.headers, Body: edit.body }),
});

export const replay = (id: string, seq: number, edit?: ReplayEdit) => post<{ ok: boolean }>('share', replayCall(id, seq, edit));

// Where the share's kept requests are saved from as an HTTP Archive.
export const harAddress = (id: string) => `/api/har?name=${encodeURIComponent(id)}`;
