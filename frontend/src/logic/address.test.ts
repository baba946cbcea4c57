import { expect, it } from 'vitest';
import type { ShareStatus } from '../types';
import { isActive, rowTitle } from './address';

it.each([
  ['http://localhost:8080', '', 'localhost:8080'],
  ['http://localhost:8080/', 'mysite.test', 'localhost:8080 → mysite.test'],
  ['http://localhost/app/', '', 'localhost/app'],
  ['https://localhost:8443', '', 'https://localhost:8443'],
])('%s with Host %j is titled %j', (id, host, title) => {
  expect(rowTitle({ id, host })).toBe(title);
});

it.each<[ShareStatus, boolean]>([
  ['idle', false],
  ['error', false],
  ['starting', true],
  ['online', true],
  ['reconnecting', true],
  ['', true],
])('%s is active: %s', (status, active) => {
  expect(isActive(status)).toBe(active);
});
