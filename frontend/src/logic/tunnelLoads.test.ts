import { expect, it } from 'vitest';
import { ApiError } from '../api';
import type { TunnelInfo } from '../components/TunnelPanel';
import type { Info } from '../types';
import { tunnelLoads } from './tunnelLoads';

const info: Info = { enabled: true, domain: 'tunnel.example', limit: 5, server_online: true, tunnels: [] };

it.each([
  ['an answer', () => Promise.resolve(info), info, ''],
  ['an empty answer', () => Promise.resolve(undefined), null, ''],
  ['a refusal', () => Promise.reject(new ApiError('unknown server')), null, 'unknown server'],
  ['a failed call', () => Promise.reject(new TypeError('Failed to fetch')), null, 'Failed to fetch'],
])('%s is shown as loaded', async (_, fetchInfo, expectInfo, error) => {
  const shown: TunnelInfo[] = [];
  await tunnelLoads(fetchInfo, (t) => shown.push(t))();
  expect(shown).toEqual([{ info: expectInfo, error, loaded: true }]);
});

it('shows only the last load started, even when an earlier one answers after it or before it', async () => {
  const replies: ((i: Info) => void)[] = [];
  const shown: TunnelInfo[] = [];
  const load = tunnelLoads(() => new Promise<Info>((r) => replies.push(r)), (t) => shown.push(t));
  const loads = [load(), load(), load()];
  const last = { ...info, limit: 3 };
  replies[0](info);
  await loads[0];
  expect(shown).toEqual([]);
  replies[2](last);
  replies[1](info);
  await Promise.all(loads);
  expect(shown).toEqual([{ info: last, error: '', loaded: true }]);
});
